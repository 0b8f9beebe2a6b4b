// The step dialogs: the insert dialog (from a step item of the function
// tree) builds a new step and appends it to the script; the edit dialog (a
// row's edit action) writes a step's fields back. Every field is set through
// .value, so stored texts show exactly as they are and never as markup. Every
// kind's edit dialog keeps the asynchronous box, so saving never clears it.

import { DIALOG_ICONS, kindLabel } from '../common/step_catalog.js';
import { stepCount } from '../common/step_text.js';
import { stripVarPrefix } from '../common/variables.js';
import { plainText } from '../common/value_text.js';
import { browserToolRow, editToolRow, insertToolRow, showInfo } from './code_tools.js';
import { button, el, refusalLine, row } from '../common_dom/dom.js';

const INSERT_OVERLAY_ID = 'step-type-dialog-overlay';
const EDIT_OVERLAY_ID = 'step-edit-dialog-overlay';
const VAR_TIP = '支持变量引用：@.任务变量 / @@.局部变量 / @@@.全局变量';
const LOOP_TIP = `${VAR_TIP}，填 -1 = 无限循环`;
const VAR_NAME_PLACEHOLDER = '变量名(引用时用@./@@./@@@.前缀)';
const SCOPE_CHOICES = [['task', '📌 任务变量'], ['local', '📦 局部变量'], ['global', '🌐 全局变量']];
const ASYNC_HINT = '开启后执行本步骤时不等待完成，直接继续下一步';
// Kinds whose insert dialog offers a test run.
const TESTABLE = new Set(['wait', 'snapshot', 'capture', 'if', 'find_element', 'js_exec', 'setvar', 'browser_js']);

const CONDITION_PLACEHOLDER = "(function() { return document.querySelector('#kw') ? 'true' : 'false'; })()";
const CONDITION_HINT = 'JS函数表达式，返回 "true" 或 "false"，支持${变量名}引用';
const CAPTURE_PLACEHOLDER = '{"name":"browser_evaluate","arguments":{"function":"(function() { return document.title; })()"}}';
const CAPTURE_HINT = '执行命令后从返回结果中提取值存入变量，支持${变量名}引用';
const JS_PLACEHOLDER = [
  '可直接操作 scriptVars/localVars/globalVars', '', '例如:', "globalVars.appName = 'Quorvatellix';",
  'localVars.timestamp = Date.now();', 'const hour = new Date().getHours();',
  "scriptVars.timeOfDay = hour < 12 ? '上午' : '下午';",
].join('\n');
const BROWSER_JS_PLACEHOLDER = [
  '直接粘贴多行JS代码，自动包装为browser_evaluate执行', '', '例如:', '// 获取页面标题', 'var title = document.title;',
  'console.log(title);', '', '// 点击按钮', "var btn = document.querySelector('#submit');", 'if (btn) btn.click();', '',
  '// 滚动到底部', 'window.scrollTo(0, document.body.scrollHeight);',
].join('\n');

const shown = (value, fallback = '') => plainText(value === undefined || value === null || value === '' ? fallback : value);

function textInput(id, { value = '', placeholder, title } = {}) {
  const field = el('input');
  field.type = 'text';
  field.id = id;
  field.value = value;
  if (placeholder) field.placeholder = placeholder;
  if (title) field.title = title;
  return field;
}

function textArea(id, { value = '', rows, placeholder, title, mono = true } = {}) {
  const field = el('textarea', mono ? 'mono' : '');
  field.id = id;
  field.rows = rows;
  field.spellcheck = false;
  field.value = value;
  if (placeholder) field.placeholder = placeholder;
  if (title) field.title = title;
  return field;
}

function scopeSelect(id, selected) {
  const select = el('select');
  select.id = id;
  for (const [value, label] of SCOPE_CHOICES) select.appendChild(new Option(label, value));
  select.value = SCOPE_CHOICES.some(([value]) => value === selected) ? selected : 'task';
  return select;
}

// A hint line of text pieces and emphasised words ({ b } or { code }).
function hint(...pieces) {
  const line = el('div', 'dialog-hint');
  for (const piece of pieces) {
    if (typeof piece === 'string') line.append(piece);
    else line.append(el(piece.b ? 'b' : 'code', null, piece.b ?? piece.code));
  }
  return line;
}

const trimmed = (field) => field.value.trim();
const storedName = (field, fallback = '') => stripVarPrefix(trimmed(field) || fallback);

// ---- Insert dialog forms: { nodes, build() → the step's own fields } ----

const INSERT_FORMS = {
  loop() {
    const times = textInput('stype-loop-times', { value: '3', title: LOOP_TIP });
    const max = textInput('stype-loop-times-max', { placeholder: '留空=固定次数', title: VAR_TIP });
    return {
      nodes: [row('循环次数:', times), hint('填 -1 = 无限循环，也可填 ${变量名}'), row('随机上限:', max), hint('填写后在两值间随机循环')],
      build: () => ({ times: trimmed(times), ...(trimmed(max) ? { timesMax: trimmed(max) } : {}), steps: [] }),
    };
  },
  if(ctx) {
    const condition = textArea('stype-if-condition', { rows: 4, placeholder: CONDITION_PLACEHOLDER, title: VAR_TIP });
    return {
      nodes: [insertToolRow(condition, ['first', 'second'], ctx.setStatus), row('条件表达式:', condition), hint(CONDITION_HINT)],
      build: () => ({ condition: trimmed(condition), steps: [], elseSteps: [] }),
    };
  },
  wait() {
    const seconds = textInput('stype-wait-seconds', { value: '2', title: VAR_TIP });
    const max = textInput('stype-wait-seconds-max', { placeholder: '留空=固定时间', title: VAR_TIP });
    return {
      nodes: [row('等待秒数:', seconds, '秒'), row('随机上限:', max, '秒（填写后在两值间随机等待）')],
      build: () => ({ seconds: trimmed(seconds), ...(trimmed(max) ? { secondsMax: trimmed(max) } : {}) }),
    };
  },
  snapshot() {
    const description = textInput('stype-snapshot-desc', { placeholder: '快照描述', title: VAR_TIP });
    return { nodes: [row('描述:', description)], build: () => ({ description: trimmed(description) }) };
  },
  capture(ctx) {
    const name = textInput('stype-capture-varname', { value: 'result', placeholder: VAR_NAME_PLACEHOLDER });
    const scope = scopeSelect('stype-capture-scope', 'task');
    const command = textArea('stype-capture-command', { rows: 4, placeholder: CAPTURE_PLACEHOLDER, title: VAR_TIP });
    return {
      nodes: [row('变量名:', name), row('作用域:', scope), insertToolRow(command, ['second'], ctx.setStatus),
        row('执行命令:', command), hint(CAPTURE_HINT)],
      build: () => ({ varName: storedName(name, 'result'), scope: scope.value, command: trimmed(command) }),
    };
  },
  setvar() {
    const name = textInput('stype-setvar-varname', { placeholder: VAR_NAME_PLACEHOLDER });
    const value = textInput('stype-setvar-varvalue', { placeholder: '变量值，支持{}引用其他变量', title: VAR_TIP });
    const scope = scopeSelect('stype-setvar-scope', 'task');
    return {
      nodes: [row('变量名:', name), row('变量值:', value), row('作用域:', scope)],
      build: () => ({ varName: storedName(name), varValue: value.value, scope: scope.value }),
    };
  },
  find_element() {
    const role = textInput('stype-find-role', { placeholder: '如: button, textbox, link', title: VAR_TIP });
    const text = textInput('stype-find-text', { placeholder: '元素包含的文本', title: VAR_TIP });
    const index = textInput('stype-find-index', { value: '0', title: VAR_TIP });
    const name = textInput('stype-find-varname', { value: 'foundRef', placeholder: '变量名' });
    return {
      nodes: [row('角色(role):', role), row('文本(text):', text), row('选择索引:', index), hint('匹配多个时选第几个(从0开始)'),
        row('存入变量:', name)],
      build: () => ({
        filters: {
          ...(trimmed(role) ? { role: trimmed(role) } : {}),
          ...(trimmed(text) ? { text: trimmed(text) } : {}),
          selectIndex: trimmed(index) || '0',
        },
        varName: storedName(name, 'foundRef'),
      }),
    };
  },
  comment() {
    const text = textArea('stype-comment-text', { rows: 3, placeholder: '输入注释内容', mono: false });
    return { nodes: [row('注释内容:', text)], build: () => ({ text: text.value }) };
  },
  js_exec(ctx) {
    const code = textArea('stype-js-code', { rows: 8, placeholder: JS_PLACEHOLDER });
    return {
      nodes: [insertToolRow(code, ['first'], ctx.setStatus), row('JS代码:', code),
        hint('可用变量: ', { code: 'scriptVars' }, '(任务变量), ', { code: 'localVars' }, '(局部变量), ', { code: 'globalVars' }, '(全局变量)')],
      build: () => ({ code: code.value }),
    };
  },
  browser_js(ctx) {
    const code = textArea('stype-browser-js-code', { rows: 10, placeholder: BROWSER_JS_PLACEHOLDER });
    return {
      nodes: [browserToolRow('stype', code, { showPreview: ctx.showResult, setStatus: ctx.setStatus }), row('浏览器JS:', code),
        hint('代码在', { b: '浏览器端' }, '执行，可操作DOM/window/document，支持变量引用 ${@.变量} ${@@.变量} ${@@@.变量}')],
      build: () => ({ code: code.value }),
    };
  },
};

// ---- Edit dialog forms: { nodes, save() } writing into the step ----

const EDIT_FORMS = {
  loop(step) {
    // 3 stands in only for a missing count: a count stored empty stays empty.
    const times = textInput('edit-loop-times', { value: plainText(step.times ?? 3), title: LOOP_TIP });
    const max = textInput('edit-loop-times-max', { value: shown(step.timesMax), placeholder: '留空=固定次数', title: VAR_TIP });
    return {
      nodes: [row('循环次数:', times), hint('填 -1 = 无限循环，也可填 ${变量名}'), row('随机上限:', max), hint('填写后在两值间随机循环')],
      save() {
        step.times = trimmed(times) === '-1' ? -1 : trimmed(times);
        step.timesMax = trimmed(max);
      },
    };
  },
  if(step, ctx) {
    const condition = textArea('edit-if-condition', { rows: 4, value: shown(step.condition), title: VAR_TIP });
    return {
      nodes: [editToolRow('if', condition, ctx.info), row('条件表达式:', condition), hint(CONDITION_HINT),
        hint({ b: 'if分支:' }, ` ${stepCount(step.steps)} 步 | `, { b: 'else分支:' }, ` ${stepCount(step.elseSteps)} 步（子步骤请在脚本列表中编辑）`)],
      save() {
        step.condition = trimmed(condition);
      },
    };
  },
  wait(step) {
    const seconds = textInput('edit-wait-seconds', { value: shown(step.seconds, 2), title: VAR_TIP });
    const max = textInput('edit-wait-seconds-max', { value: shown(step.secondsMax), placeholder: '留空=固定时间', title: VAR_TIP });
    return {
      nodes: [row('等待秒数:', seconds), hint('可填数字，也可填 ${变量名}'), row('随机上限:', max), hint('填写后在两值间随机等待')],
      save() {
        step.seconds = trimmed(seconds) || 2;
        step.secondsMax = trimmed(max);
      },
    };
  },
  snapshot(step) {
    const description = textInput('edit-snapshot-desc', { value: shown(step.description), title: VAR_TIP });
    return { nodes: [row('描述:', description)], save: () => { step.description = trimmed(description); } };
  },
  capture(step, ctx) {
    const name = textInput('edit-capture-varname', { value: shown(step.varName, 'result') });
    const scope = scopeSelect('edit-capture-scope', step.scope);
    const command = textArea('edit-capture-command', { rows: 4, value: shown(step.command), title: VAR_TIP });
    return {
      nodes: [row('变量名:', name), row('作用域:', scope), editToolRow('capture', command, ctx.info), row('执行命令:', command),
        hint(CAPTURE_HINT)],
      save() {
        step.varName = storedName(name, 'result');
        step.scope = scope.value;
        step.command = trimmed(command);
      },
    };
  },
  setvar(step) {
    const name = textInput('edit-setvar-varname', { value: shown(step.varName) });
    const value = textInput('edit-setvar-varvalue', { value: shown(step.varValue), title: VAR_TIP });
    const scope = scopeSelect('edit-setvar-scope', step.scope);
    return {
      nodes: [row('变量名:', name), row('变量值:', value), row('作用域:', scope)],
      save() {
        step.varName = storedName(name);
        step.varValue = value.value;
        step.scope = scope.value;
      },
    };
  },
  comment(step) {
    const text = textArea('edit-comment-text', { rows: 3, value: shown(step.text), mono: false });
    return { nodes: [row('注释内容:', text)], save: () => { step.text = text.value; } };
  },
  js_exec(step, ctx) {
    const code = textArea('edit-js-code', { rows: 8, value: shown(step.code) });
    return {
      nodes: [editToolRow('js', code, ctx.info), row('JS代码:', code),
        hint('可用变量：', { b: 'scriptVars' }, '（任务变量@.）、', { b: 'localVars' }, '（局部变量@@.）、', { b: 'globalVars' }, '（全局变量@@@.）')],
      save: () => { step.code = code.value; },
    };
  },
  browser_js(step, ctx) {
    const code = textArea('edit-browser-js-code', { rows: 10, value: shown(step.code) });
    const showPreview = (text) => showInfo(ctx.info, text, 'ok', { code: true });
    return {
      nodes: [browserToolRow('edit', code, { showPreview }), row('浏览器JS:', code),
        hint('代码在', { b: '浏览器端' }, '执行，可操作DOM/window/document，支持变量引用 ${@.变量} ${@@.变量} ${@@@.变量}')],
      save: () => { step.code = code.value; },
    };
  },
};

// Kinds without a form here (an element-ref variable, a kind from a source
// text) keep just the asynchronous box.
const NO_FORM = () => ({ nodes: [], save() {} });

function asyncRow(id, checked) {
  const box = el('input');
  box.type = 'checkbox';
  box.id = id;
  box.checked = checked;
  return { box, node: row('异步执行:', box, el('span', 'dialog-hint-inline', ASYNC_HINT)) };
}

function overlayWith(id, title) {
  const overlay = el('div', 'step-dialog-overlay');
  overlay.id = id;
  const dialog = el('div', 'light-dialog');
  dialog.appendChild(el('h3', 'step-dialog-title', title));
  overlay.appendChild(dialog);
  const close = () => overlay.remove();
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  return { overlay, dialog, close };
}

// Adds handleStepTypeFromTree, showStepTypeDialog and showStepEditDialog to
// `page`. The insert dialog's test button calls page.testStepFromDialog when
// trial runs are there.
export function initStepDialogs(page) {
  page.showStepTypeDialog = (kind) => {
    document.getElementById(INSERT_OVERLAY_ID)?.remove();
    const icon = Object.hasOwn(DIALOG_ICONS, kind) ? DIALOG_ICONS[kind] : '⚙️';
    const { overlay, dialog, close } = overlayWith(INSERT_OVERLAY_ID, `${icon} ${kindLabel(kind)}`);
    const resultWrapper = el('div', 'step-result-wrapper');
    resultWrapper.id = 'stype-result-wrapper';
    resultWrapper.style.display = 'none';
    const resultText = el('div', 'step-result-text');
    resultText.id = 'stype-result-text';
    resultWrapper.append(el('h4', null, '返回结果'), resultText);
    const showResult = (text, failed = false) => {
      resultWrapper.style.display = '';
      resultText.classList.toggle('failure', failed);
      resultText.textContent = text;
    };
    const form = Object.hasOwn(INSERT_FORMS, kind) ? INSERT_FORMS[kind]({ setStatus: page.setStatus, showResult }) : null;
    const asyncField = kind === 'comment' ? null : asyncRow('stype-async', false);
    dialog.append(...(form?.nodes ?? []));
    if (asyncField) dialog.appendChild(asyncField.node);
    dialog.appendChild(resultWrapper);

    const build = () => ({ type: kind, ...(form?.build() ?? {}), async: asyncField?.box.checked ?? false, status: '' });
    const buttons = el('div', 'step-dialog-buttons');
    if (TESTABLE.has(kind)) {
      const test = button('stype-test', '▶ 测试执行', 'primary-btn');
      test.addEventListener('click', () => page.testStepFromDialog?.({ kind, step: build(), showResult, button: test }));
      buttons.appendChild(test);
    }
    const insert = button('stype-insert', '📋 插入脚本', 'primary-btn');
    const refusal = refusalLine('stype-refusal');
    // A step refused by the source text leaves the dialog open with what was typed, saying why.
    insert.addEventListener('click', () => {
      const added = page.appendScriptStep(build(), `${kindLabel(kind)}已添加到脚本区`);
      if (added.ok) close();
      else refusal.textContent = added.message;
    });
    const closeButton = button('stype-close', '关闭', 'secondary-btn');
    closeButton.addEventListener('click', close);
    buttons.append(insert, closeButton);
    dialog.append(refusal, buttons);
    document.body.appendChild(overlay);
  };

  page.handleStepTypeFromTree = (kind) => page.showStepTypeDialog(kind);

  page.showStepEditDialog = (step) => {
    if (step === null || typeof step !== 'object') return;
    const kind = step.type;
    const { overlay, dialog, close } = overlayWith(EDIT_OVERLAY_ID, `✏️ 编辑${kindLabel(kind)}`);
    const info = el('div', 'step-edit-info');
    info.id = 'step-edit-info';
    const form = (Object.hasOwn(EDIT_FORMS, kind) ? EDIT_FORMS[kind] : NO_FORM)(step, { info });
    const asyncField = asyncRow('edit-step-async', step.async === true);
    dialog.append(...form.nodes, asyncField.node, info);
    const buttons = el('div', 'step-dialog-buttons');
    const cancel = button('step-edit-cancel', '取消', 'secondary-btn');
    cancel.addEventListener('click', close);
    const save = button('step-edit-ok', '保存', 'primary-btn');
    save.addEventListener('click', () => {
      step.async = asyncField.box.checked;
      form.save();
      page.renderScriptList();
      close();
    });
    buttons.append(cancel, save);
    dialog.appendChild(buttons);
    document.body.appendChild(overlay);
  };
}
