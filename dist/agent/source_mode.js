// The script panel's toolbar of ready-made steps and the source mode, where
// the whole script is edited as JSON text. Applying checks the whole shape
// first; a text that is no script leaves the script untouched. Steps added
// while the source is shown go into the text too, so applying it does not
// drop them; while the text is no script they are refused, never spliced in.

import { formatScriptSource, parseScriptSource } from '../common/script_source.js';
import { appendStepToSource } from '../common/source_append.js';
import { TOOLBAR_STEPS, commandStep, getScriptSourceExample } from '../common/step_catalog.js';

const PLACEHOLDER_SAMPLE = [
  { type: 'command', command: '{"name":"browser_navigate","arguments":{"url":"https://www.baidu.com"}}' },
  { type: 'loop', times: 3, steps: [{ type: 'command', command: '{"name":"browser_evaluate","arguments":{"function":"console.log(\\"循环执行\\")"}}' }] },
  {
    type: 'if',
    condition: "document.title.includes('百度')",
    steps: [{ type: 'command', command: '{"name":"browser_evaluate","arguments":{"function":"console.log(\\"是百度页面\\")"}}' }],
    elseSteps: [{ type: 'command', command: '{"name":"browser_evaluate","arguments":{"function":"console.log(\\"不是百度页面\\")"}}' }],
  },
];

const MODE_VIEWS = {
  visual: { label: '📝 源码', title: '切换到源码编辑模式', shown: 'scriptList', hidden: 'scriptSource' },
  source: { label: '👁️ 可视化', title: '切换到可视化模式', shown: 'scriptSource', hidden: 'scriptList' },
};

const TOOLBAR_BUTTONS = {
  scriptAddWaitBtn: 'wait',
  scriptAddSnapshotBtn: 'snapshot',
  scriptAddLoopBtn: 'loop',
  scriptAddIfBtn: 'if',
  scriptAddCaptureBtn: 'capture',
  scriptAddJsBtn: 'js_exec',
  scriptAddBrowserJsBtn: 'browser_js',
};

// Adds to `page`: appendScriptStep(step, status) (every new top-level step
// goes through it; gives { ok } or, when the source text refused the step,
// { ok: false, message }), switchScriptMode,
// applyScriptSource, cancelScriptSource, leaveSourceMode (for the
// library: leaves source mode without applying the text) and
// takeSourceText (for a save, below).
export function initSourceMode(page) {
  const { state, els } = page;
  state.scriptMode = 'visual';
  const text = els.scriptSourceText;
  if (text) text.placeholder = `// 脚本源码（JSON数组格式）\n${JSON.stringify(PLACEHOLDER_SAMPLE, null, 2)}`;

  page.appendScriptStep = (step, status) => {
    if (state.scriptMode === 'source' && text) {
      const added = appendStepToSource(text.value, step);
      if (!added.ok) {
        page.setStatus(added.message);
        return added;
      }
      text.value = added.text;
    }
    state.scriptItems.push(step);
    page.renderScriptList();
    if (status) page.setStatus(status);
    return { ok: true };
  };

  // The mode button names the other mode; each mode shows its own element.
  function showMode(mode) {
    const { label, title, shown, hidden } = MODE_VIEWS[mode];
    state.scriptMode = mode;
    if (els.scriptModeBtn) {
      els.scriptModeBtn.textContent = label;
      els.scriptModeBtn.title = title;
    }
    if (els[hidden]) els[hidden].style.display = 'none';
    if (els[shown]) els[shown].style.display = '';
  }

  const showVisual = () => showMode('visual');

  function showSource() {
    showMode('source');
    if (!text) return;
    if (state.scriptItems.length === 0) {
      text.value = getScriptSourceExample();
      page.setStatus('显示脚本示例，包含循环和判断的嵌套用法');
    } else {
      text.value = formatScriptSource(state.scriptItems);
    }
  }

  page.switchScriptMode = () => (state.scriptMode === 'source' ? showVisual() : showSource());
  page.cancelScriptSource = showVisual;
  page.leaveSourceMode = () => {
    if (state.scriptMode === 'source') showVisual();
  };

  // A save stores what is on screen: in source mode the text, which becomes
  // the script first (source mode stays). Gives { ok }, or { ok: false,
  // message } for a text that is no script, which nothing may save.
  page.takeSourceText = () => {
    if (state.scriptMode !== 'source' || !text) return { ok: true };
    const parsed = parseScriptSource(text.value);
    if (!parsed.ok) return { ok: false, message: `脚本源码解析错误: ${parsed.message}` };
    // Unchanged text keeps the step objects a run may be marking.
    if (JSON.stringify(parsed.script) !== JSON.stringify(state.scriptItems)) {
      state.scriptItems = parsed.script;
      page.renderScriptList();
    }
    return { ok: true };
  };

  page.applyScriptSource = () => {
    const parsed = parseScriptSource(text?.value ?? '');
    if (!parsed.ok) {
      page.setStatus(`脚本源码解析错误: ${parsed.message}`);
      return;
    }
    state.scriptItems = parsed.script;
    showVisual();
    page.renderScriptList();
    page.setStatus('脚本源码应用成功');
  };

  els.scriptModeBtn?.addEventListener('click', page.switchScriptMode);
  els.scriptSourceApply?.addEventListener('click', page.applyScriptSource);
  els.scriptSourceCancel?.addEventListener('click', page.cancelScriptSource);
  bindToolbar(page);
}

function bindToolbar(page) {
  const { els } = page;
  els.scriptAddCmdBtn?.addEventListener('click', () => {
    const command = els.commandInput?.value.trim() ?? '';
    if (!command) {
      page.setStatus('请先在命令输入框中输入命令');
      return;
    }
    page.appendScriptStep(commandStep(command), '命令已添加到脚本区');
  });
  for (const [handle, kind] of Object.entries(TOOLBAR_BUTTONS)) {
    const { make, status } = TOOLBAR_STEPS[kind];
    els[handle]?.addEventListener('click', () => page.appendScriptStep(make(), status));
  }
  els.scriptAddFindBtn?.addEventListener('click', () => page.showElementSearchDialog?.({ step: null }));
}
