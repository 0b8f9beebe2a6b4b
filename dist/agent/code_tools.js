// The rows of code text tool buttons in the step dialogs, bound to their
// field. The rewriting itself is DOM-free (common/code_text_tools.js).

import {
  browserCodePreview, editTools, insertSecondTools, insertTools,
} from '../common/code_text_tools.js';

const TOOLS = [
  { tool: 'convertToJson', id: 'json-convert', label: '🔄 转换为json', editFailure: '✗ 转换失败: ', insertFailure: '转换失败: ' },
  { tool: 'formatCode', id: 'format-indent', label: '📝 格式化代码', editFailure: '✗ 格式化失败: ', insertFailure: '格式化失败: ' },
  { tool: 'removeComments', id: 'remove-comments', label: '🧹 清除备注', editFailure: '✗ 转换失败: ', insertFailure: '清除备注失败: ' },
  { tool: 'singleToMulti', id: 'single-to-multi', label: '↔️ 单行备注转多行备注', editFailure: '✗ 转换失败: ', insertFailure: '转换失败: ' },
];
const COMMENT_TOOLS = TOOLS.slice(2);
const TONES = { ok: '#4caf50', warn: '#ff9800', error: '#e53935' };

function toolButton(id, label) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'script-ctrl-btn code-tool-btn';
  button.id = id;
  button.textContent = label;
  return button;
}

function toolRow(buttons) {
  const row = document.createElement('div');
  row.className = 'code-tools';
  row.append(...buttons);
  return row;
}

const errorText = (error) => error?.message ?? String(error);

// Writes a message into an information line in its tone.
export function showInfo(info, text, tone, { code = false } = {}) {
  info.textContent = text;
  info.style.color = TONES[tone] ?? '';
  info.classList.toggle('code-info', code);
}

// The edit dialog's four tools for kind word k ("if", "capture", "js").
export function editToolRow(kindWord, field, info) {
  return toolRow(TOOLS.map(({ tool, id, label, editFailure }) => {
    const button = toolButton(`js-${id}-${kindWord}`, label);
    button.addEventListener('click', () => {
      if (!field.value.trim()) return showInfo(info, '请先输入内容', 'warn');
      try {
        const { text, message } = editTools[tool](field.value);
        field.value = text;
        showInfo(info, message, 'ok');
      } catch (error) {
        showInfo(info, editFailure + errorText(error), 'error');
      }
    });
    return button;
  }));
}

// The insert dialog's four tools; `sets` holds "first" and/or "second" (a
// condition has both: the first set's rule, then the second's on its result).
export function insertToolRow(field, sets, setStatus) {
  return toolRow(TOOLS.map(({ tool, id, label, insertFailure }) => {
    const button = toolButton(`stype-js-${id}`, label);
    button.addEventListener('click', () => {
      if (sets.includes('first')) {
        try {
          field.value = insertTools[tool](field.value);
        } catch (error) {
          setStatus(insertFailure + errorText(error));
        }
      }
      if (sets.includes('second')) field.value = insertSecondTools[tool](field.value);
    });
    return button;
  }));
}

// The browser-code tools: the first set's comment rules and the preview of
// the call the step sends. `prefix` is "stype" or "edit"; showPreview(text)
// shows the preview, setStatus reports (insert dialog only).
export function browserToolRow(prefix, field, { showPreview, setStatus }) {
  const buttons = COMMENT_TOOLS.map(({ tool, id, label, insertFailure }) => {
    const button = toolButton(`${prefix}-browser-js-${id}`, label);
    button.addEventListener('click', () => {
      try {
        field.value = insertTools[tool](field.value);
      } catch (error) {
        setStatus?.(insertFailure + errorText(error));
      }
    });
    return button;
  });
  const preview = toolButton(`${prefix}-browser-js-preview`, '👁️ 预览命令');
  preview.addEventListener('click', () => {
    if (!field.value.trim()) {
      setStatus?.('请先输入代码');
      return;
    }
    showPreview(browserCodePreview(field.value));
  });
  return toolRow([...buttons, preview]);
}
