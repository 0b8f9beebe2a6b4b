// The element search dialog: creates a find_element step or edits one. The
// stored filters are shown through .value, exactly as stored.
import { findDialogFields, findStepFromFields } from '../common/find_step_fields.js';
import { button, el, refusalLine } from '../common_dom/dom.js';

const OVERLAY_ID = 'find-element-overlay';
const FIELDS = [
  { key: 'role', id: 'find-role', label: '角色(role):', placeholder: '如: textbox, button, link' },
  { key: 'id', id: 'find-id', label: 'ID:', placeholder: '如: kw, su' },
  { key: 'className', id: 'find-class', label: 'class含:', placeholder: '如: chat-input' },
  { key: 'text', id: 'find-text', label: '文本含:', placeholder: '如: 百度一下' },
  { key: 'position', id: 'find-index', label: '选取第N个:', type: 'number' },
  { key: 'varName', id: 'find-varname', label: '存入变量:', placeholder: '变量名' },
];
const HINT = '提示：有id/class时用DOM查找(CSS选择器→target参数)，仅有role/text时用快照查找(ref参数)';

// Adds showElementSearchDialog({ step }) to `page`: `step` is the
// find_element step to edit, or null for a new one.
export function initFindElementDialog(page) {
  page.showElementSearchDialog = ({ step = null } = {}) => {
    document.getElementById(OVERLAY_ID)?.remove();
    const editing = step !== null && typeof step === 'object';
    const values = findDialogFields(editing ? step : null);
    const overlay = el('div', 'step-dialog-overlay');
    overlay.id = OVERLAY_ID;
    const dialog = el('div', 'find-element-dialog');
    overlay.appendChild(dialog);
    dialog.appendChild(el('h3', 'find-element-title', '🔎 查找元素 - 链式筛选'));
    const grid = el('div', 'find-element-grid');
    const inputs = {};
    for (const { key, id, label, placeholder, type } of FIELDS) {
      const input = el('input');
      input.type = type ?? 'text';
      input.id = id;
      if (type === 'number') input.min = '1';
      if (placeholder) input.placeholder = placeholder;
      input.value = values[key];
      const caption = el('label', 'find-element-label', label);
      caption.htmlFor = id;
      grid.append(caption, input);
      inputs[key] = input;
    }
    dialog.append(grid, el('div', 'find-element-hint', HINT));
    const buttons = el('div', 'find-element-buttons');
    const cancel = button('find-cancel', '取消', 'secondary-btn');
    const ok = button('find-ok', editing ? '保存' : '添加', 'primary-btn');
    buttons.append(cancel, ok);
    const refusal = refusalLine('find-refusal');
    dialog.append(refusal, buttons);

    const close = () => overlay.remove();
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) close();
    });
    cancel.addEventListener('click', close);
    ok.addEventListener('click', () => {
      const texts = Object.fromEntries(Object.entries(inputs).map(([key, input]) => [key, input.value]));
      const { filters, varName } = findStepFromFields(texts, editing ? step.filters?.selectIndex : undefined);
      if (editing) {
        step.filters = filters;
        step.varName = varName;
        page.renderScriptList();
        page.setStatus('查找元素步骤已更新');
      } else {
        // Refused by a source text that is no script: the dialog stays, saying why.
        const added = page.appendScriptStep({ type: 'find_element', filters, varName, status: '' }, '查找元素步骤已添加到脚本区');
        if (!added.ok) {
          refusal.textContent = added.message;
          return;
        }
      }
      close();
    });
    document.body.appendChild(overlay);
    inputs.role.focus();
  };
}
