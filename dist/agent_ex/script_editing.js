// Editing a task's script: as JSON text for a task without a stored script,
// or in the single-agent page opened in a frame for one with a stored
// script; and reloading the stored script.
import { failureText } from '../common/step_actions.js';
import { parseScriptSource } from '../common/script_source.js';
import { el } from './dom.js';
import { scriptSteps } from './task_creation.js';

// The JSON editor takes an array of steps, nested lists checked too.
const EDITOR_SOURCE = Object.freeze({ emptyIsScript: false, notArray: '必须是数组' });

export function editorAddress(scriptName) {
  return `../agent/index.html?script=${encodeURIComponent(scriptName)}&embed=1`;
}

export function initScriptEditing(page) {
  // The open embedded editor: { overlay, listener }.
  let embedded = null;

  function closeEmbedded() {
    if (!embedded) return;
    window.removeEventListener('message', embedded.listener);
    embedded.overlay.remove();
    embedded = null;
  }

  function editAsJson(task) {
    const textarea = el('textarea', { id: 'edit-textarea', className: 'json-editor' });
    textarea.value = JSON.stringify(task.scriptItems, null, 2);
    const cancel = el('button', { id: 'edit-cancel', className: 'btn', text: '取消' });
    const apply = el('button', { id: 'edit-apply', className: 'btn btn-primary', text: '应用' });
    page.showDialog([
      el('h3', { text: `📝 编辑脚本 - ${task.name}` }),
      el('div', { className: 'editor-note', text: '该任务未关联数据库脚本，仅支持JSON编辑' }),
      textarea,
      el('div', { className: 'dialog-buttons' }, [cancel, apply]),
    ]);
    cancel.addEventListener('click', page.hideDialog);
    apply.addEventListener('click', () => {
      const parsed = parseScriptSource(textarea.value, EDITOR_SOURCE);
      if (!parsed.ok) {
        alert(`JSON解析失败: ${parsed.message}`);
        return;
      }
      page.hideDialog();
      if (page.liveTask(task.id) !== task) return;
      task.scriptItems = parsed.script;
      page.renderScriptList(task.id);
      page.setStatus(task.id, '脚本已更新');
    });
  }

  function editEmbedded(task) {
    closeEmbedded();
    const { id, scriptName } = task;
    const close = el('button', { id: 'embed-editor-close', className: 'btn btn-danger', text: '✕ 关闭' });
    const frame = el('iframe', { className: 'embed-editor-frame', src: editorAddress(scriptName) });
    const overlay = el('div', { id: 'embed-editor-overlay', className: 'embed-editor-overlay' }, [
      el('div', { className: 'embed-editor-header' }, [el('span', { text: `📝 编辑脚本 - ${scriptName}` }), close]),
      frame,
    ]);
    // Only our own editor frame, on our own origin, can ask for a reload.
    const listener = (event) => {
      if (event.source !== frame.contentWindow || event.origin !== location.origin) return;
      const data = event.data;
      if (data?.type === 'script-saved' && data.scriptName === scriptName) page.reloadScript(id);
    };
    const closeAndReload = () => {
      closeEmbedded();
      page.reloadScript(id);
    };
    close.addEventListener('click', closeAndReload);
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) closeAndReload();
    });
    window.addEventListener('message', listener);
    embedded = { overlay, listener };
    document.body.appendChild(overlay);
  }

  page.editScript = (id) => {
    const task = page.liveTask(id);
    if (!task) return;
    if (task.scriptName === '') editAsJson(task);
    else editEmbedded(task);
  };

  // The latest reload asked for each task: answers may come back out of
  // order, and only the latest one's shows what is stored now.
  const latestReload = new WeakMap();

  page.reloadScript = async (id) => {
    const task = page.liveTask(id);
    if (!task || task.scriptName === '') return;
    const asked = (latestReload.get(task) ?? 0) + 1;
    latestReload.set(task, asked);
    const superseded = () => page.liveTask(id) !== task || latestReload.get(task) !== asked;
    try {
      const steps = scriptSteps(await page.invoke('db_load_script', { name: task.scriptName }));
      if (superseded()) return;
      task.scriptItems = steps;
      page.renderScriptList(id);
      page.setStatus(id, `已重载脚本: ${task.scriptName}`);
    } catch (error) {
      if (!superseded()) page.setStatus(id, `重载失败: ${failureText(error)}`);
    }
  };
}
