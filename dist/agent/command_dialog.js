// The command editor dialog: edit a tool-call text with a live JSON check,
// test it once against the main server, insert it into the script or update
// the command step it was opened for.
import { shorten } from '../common/text_format.js';
import { readToolOutcome } from '../common/tool_outcome.js';
import { prepareCommandText } from '../common/tool_args.js';
import { createPreviewFrame, fillImagePane, fillPreviewFrame } from './result_panes.js';

const OVERLAY_ID = 'command-dialog-overlay';
// One argument line of the JSON check shows at most this much, so that a huge
// value cannot slow down typing.
const INFO_VALUE_LIMIT = 300;

const CODE_TOOLS = [
  { id: 'js-json-convert', label: '🔄 转换为json', tool: 'convertToJson', failure: '✗ 转换失败: ' },
  { id: 'js-format-indent', label: '📝 格式化代码', tool: 'formatCode', failure: '✗ 格式化失败: ' },
  { id: 'js-remove-comments', label: '🧹 清除备注', tool: 'removeComments', failure: '✗ 转换失败: ' },
  { id: 'js-single-to-multi', label: '↔️ 单行备注转多行备注', tool: 'singleToMulti', failure: '✗ 转换失败: ' },
];

const RESULT_MODES = [
  { mode: 'text', label: '文本' },
  { mode: 'preview', label: '预览' },
  { mode: 'image', label: '图像' },
];

function el(tag, props = {}, text) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'className') node.className = value;
    else if (key === 'id') node.id = value;
    else node.setAttribute(key, value);
  }
  if (text !== undefined) node.textContent = text;
  return node;
}

function button(id, label, className = 'script-ctrl-btn') {
  const node = el('button', { id, className, type: 'button' }, label);
  return node;
}

function line(text, className) {
  return el('div', className ? { className } : {}, text);
}

// The JSON check of the dialog's text, as lines for the info area.
export function describeCommandText(text) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return [line(`✗ JSON格式错误: ${error.message}`, 'info-error')];
  }
  const lines = [line('✓ JSON格式正确', 'info-ok')];
  const name = parsed && typeof parsed === 'object' && parsed.name !== undefined ? parsed.name : '未知';
  lines.push(line(`命令: ${typeof name === 'string' ? name : JSON.stringify(name)}`));
  const args = parsed && typeof parsed === 'object' ? parsed.arguments : undefined;
  const keys = args && typeof args === 'object' ? Object.keys(args) : [];
  if (keys.length) {
    lines.push(line('参数:'));
    for (const key of keys) {
      const value = args[key];
      const shown = value !== null && typeof value === 'object' ? JSON.stringify(value) : String(value);
      lines.push(line(`• ${key}: ${shorten(shown, INFO_VALUE_LIMIT)}`));
    }
  }
  return lines;
}

function buildDialog(title, command, isAsync) {
  const overlay = el('div', { id: OVERLAY_ID, className: 'command-dialog-overlay' });
  const dialog = el('div', { className: 'command-dialog' });
  overlay.appendChild(dialog);
  dialog.appendChild(el('h3', { className: 'command-dialog-title' }, title));

  const asyncLabel = el('label', { className: 'cmd-dialog-async' });
  const asyncBox = el('input', { id: 'cmd-dialog-async', type: 'checkbox' });
  asyncBox.checked = isAsync;
  asyncLabel.append(asyncBox, document.createTextNode('异步执行（不等待完成，直接继续下一步）'));
  dialog.appendChild(asyncLabel);

  const tools = el('div', { className: 'cmd-dialog-tools' });
  for (const { id, label } of CODE_TOOLS) tools.appendChild(button(id, label));
  dialog.appendChild(tools);

  const input = el('textarea', {
    id: 'cmd-dialog-input',
    spellcheck: 'false',
    placeholder: '输入命令JSON，如：\n{"name":"browser_click","arguments":{"target":"e5"}}',
  });
  input.value = command;
  dialog.appendChild(input);
  const info = el('div', { id: 'cmd-dialog-info' });
  dialog.appendChild(info);

  const result = el('div', { id: 'cmd-dialog-result-wrapper', className: 'cmd-dialog-result-wrapper' });
  result.style.display = 'none';
  result.appendChild(el('h4', {}, '返回结果'));
  const tabs = el('div', { className: 'cmd-result-tabs' });
  for (const { mode, label } of RESULT_MODES) {
    const tab = el('button', { className: mode === 'text' ? 'cmd-result-tab active' : 'cmd-result-tab', type: 'button' }, label);
    tab.dataset.mode = mode;
    tabs.appendChild(tab);
  }
  result.appendChild(tabs);
  const panes = {
    text: el('div', { id: 'cmd-result-text' }),
    preview: el('div', { id: 'cmd-result-preview' }),
    image: el('div', { id: 'cmd-result-image' }),
  };
  panes.preview.appendChild(createPreviewFrame(null, 'cmd-result-iframe'));
  for (const mode of ['preview', 'image']) panes[mode].style.display = 'none';
  result.append(panes.text, panes.preview, panes.image);
  dialog.appendChild(result);

  const buttons = el('div', { className: 'cmd-dialog-buttons' });
  buttons.append(
    button('cmd-dialog-test', '▶ 测试执行', 'primary-btn'),
    button('cmd-dialog-insert', '📋 插入脚本', 'primary-btn'),
    button('cmd-dialog-close', '关闭', 'secondary-btn'),
  );
  dialog.appendChild(buttons);
  return { overlay, dialog, asyncBox, tools, input, info, result, tabs, panes };
}

// Adds showCommandDialog({ command, title, editPath, sent }) to `page`;
// `sent`: the command is a text that was sent (from the history).
export function initCommandDialog(page) {
  page.showCommandDialog = ({ command = '', title, editPath, sent = false } = {}) => {
    document.getElementById(OVERLAY_ID)?.remove();
    const editing = editPath !== undefined && editPath !== null && editPath !== '';
    const editedStep = editing ? page.findScriptStep(editPath) : null;
    const ui = buildDialog(title || (editing ? '✏️ 编辑命令' : '⚡ 命令编辑器'), String(command), editedStep?.async === true);
    document.body.appendChild(ui.overlay);

    const close = () => ui.overlay.remove();
    const isOpen = () => ui.overlay.isConnected;
    const note = (text, className) => ui.info.replaceChildren(line(text, className));
    const check = () => ui.info.replaceChildren(...describeCommandText(ui.input.value));

    ui.input.addEventListener('input', check);
    ui.overlay.addEventListener('click', (event) => {
      if (event.target === ui.overlay) close();
    });
    ui.dialog.querySelector('#cmd-dialog-close').addEventListener('click', close);
    bindCodeTools(page, ui, note, check);
    bindResultTabs(ui);
    bindTest(page, ui, isOpen, sent ? String(command).trim() : null);
    ui.dialog.querySelector('#cmd-dialog-insert').addEventListener('click', () => {
      const text = ui.input.value.trim();
      if (!text) return note('请输入命令', 'info-error');
      try {
        JSON.parse(text);
      } catch {
        return note('JSON格式错误，无法插入', 'info-error');
      }
      if (editing) {
        const step = page.findScriptStep(editPath);
        if (step && step.type === 'command') {
          step.command = text;
          step.async = ui.asyncBox.checked;
          page.renderScriptList();
          page.setStatus('命令已更新');
        }
      } else {
        const added = page.appendScriptStep({ type: 'command', command: text, status: '', async: ui.asyncBox.checked }, '命令已插入脚本区');
        // Refused by a source text that is no script: the typed command stays here.
        if (!added.ok) return note(added.message, 'info-error');
      }
      close();
    });

    ui.input.focus();
    if (ui.input.value) check();
  };
}

function bindCodeTools(page, ui, note, check) {
  ui.tools.addEventListener('click', (event) => {
    const spec = CODE_TOOLS.find(({ id }) => id === event.target.id);
    const tool = spec && page.codeTextTools?.[spec.tool];
    if (!tool) return;
    if (!ui.input.value.trim()) return note('请先输入内容', 'info-warn');
    try {
      ui.input.value = tool(ui.input.value).text;
    } catch (error) {
      return note(spec.failure + (error?.message ?? String(error)), 'info-error');
    }
    check();
  });
}

function bindResultTabs(ui) {
  ui.tabs.addEventListener('click', (event) => {
    const mode = event.target.closest('.cmd-result-tab')?.dataset.mode;
    if (!mode) return;
    for (const tab of ui.tabs.children) tab.classList.toggle('active', tab.dataset.mode === mode);
    for (const [paneMode, pane] of Object.entries(ui.panes)) pane.style.display = paneMode === mode ? '' : 'none';
  });
}

function showResult(ui, text, failed) {
  ui.result.style.display = '';
  ui.panes.text.className = failed ? 'failure' : '';
  ui.panes.text.textContent = text;
  try {
    fillPreviewFrame(ui.panes.preview.querySelector('iframe'), [{ text, error: failed }]);
  } catch (error) {
    console.error('预览写入失败:', error);
  }
  fillImagePane(ui.panes.image, text, { searchAddresses: false });
}

// The answer as the dialog shows it: a text stays as it is, anything else
// is written out with indents.
function resultText(answer) {
  if (typeof answer === 'string') return answer;
  return JSON.stringify(answer, null, 2);
}

// `sentText`: the text as it was sent before, when the dialog shows one.
function bindTest(page, ui, isOpen, sentText) {
  const testButton = ui.dialog.querySelector('#cmd-dialog-test');
  testButton.addEventListener('click', async () => {
    const typed = ui.input.value.trim();
    if (!typed) return;
    // A reference without a value stays as typed; a call that needs no
    // rewrite is sent as typed. A sent text, unchanged, goes out as it was
    // sent, as the history list resends it: a "${…}" in it may be text a
    // page gave, which must not read the variables.
    const lookups = typed === sentText ? {} : page.referenceOptions();
    let command;
    try {
      command = prepareCommandText(typed, { ...lookups, keepMissing: true, asTyped: true });
    } catch (error) {
      // Code whose values cannot be placed for sure is not sent.
      showResult(ui, error.message, true);
      return;
    }
    testButton.disabled = true;
    testButton.textContent = '执行中...';
    ui.result.style.display = '';
    ui.panes.text.className = 'pending';
    ui.panes.text.textContent = '正在执行...';
    let text;
    let failed;
    try {
      text = resultText(await page.invoke('execute_mcp_command', { command }));
      failed = !readToolOutcome(text).ok;
    } catch (error) {
      text = String(error);
      failed = true;
    }
    page.addToHistory(command);
    // A dialog closed meanwhile shows nothing; a newer one is not this one.
    if (isOpen()) showResult(ui, text, failed);
    testButton.disabled = false;
    testButton.textContent = '▶ 测试执行';
  });
}
