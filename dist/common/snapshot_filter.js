// The snapshot filter's data: its four kinds, the filtering of a snapshot's
// elements, and the tool calls it builds on an element.

import { readSnapshotElements } from './snapshot_text.js';

export const FILTER_FIELDS = Object.freeze({
  ref: { id: 'snapshot-filter-ref', label: 'ref' },
  text: { id: 'snapshot-filter-text', label: '文本' },
  role: { id: 'snapshot-filter-role', label: '角色' },
});

// The dialog of each marker: its heading and fields (key, placeholder; a
// combined dialog shows a label and may give a width).
export const FILTER_KINDS = Object.freeze({
  __filter_ref__: { heading: '🔍 按ref筛选', fields: [{ key: 'ref', placeholder: '输入ref值，如 e22' }] },
  __filter_text__: { heading: '🔍 按文本筛选', fields: [{ key: 'text', placeholder: '输入要搜索的文本内容' }] },
  __filter_role__: {
    heading: '🔍 按角色筛选', fields: [{ key: 'role', placeholder: '输入角色，如 button, link, textbox, heading' }],
  },
  __filter_combo__: {
    heading: '🔍 组合筛选',
    combined: true,
    hint: '多个条件同时填写时为AND关系（同时满足），留空表示不限制',
    fields: [
      { key: 'role', placeholder: '如 button, link, textbox' },
      { key: 'text', placeholder: '如 提交, 搜索, 登录' },
      { key: 'ref', placeholder: '如 e22', width: '80px' },
    ],
  },
});

export const QUICK_ACTIONS = Object.freeze([
  { value: 'click', label: '点击' },
  { value: 'type', label: '输入文本' },
  { value: 'hover', label: '悬停' },
  { value: 'screenshot', label: '截图' },
  { value: 'select', label: '选择选项' },
]);

const TYPED_TEXT = '输入内容';
const ACTION_CALLS = Object.freeze({
  click: (ref) => ({ name: 'browser_click', arguments: { ref } }),
  type: (ref) => ({ name: 'browser_type', arguments: { ref, text: TYPED_TEXT } }),
  hover: (ref) => ({ name: 'browser_hover', arguments: { ref } }),
  screenshot: (ref) => ({ name: 'browser_take_screenshot', arguments: { ref } }),
  select: (ref) => ({ name: 'browser_select_option', arguments: { ref, values: [''] } }),
});

// The tool-call text of a quick action on an element's ref.
export function actionCommand(action, ref) {
  return JSON.stringify(ACTION_CALLS[Object.hasOwn(ACTION_CALLS, action) ? action : 'click'](ref));
}

// An element's default call: typing into a textbox, else a click.
export function defaultCommand(element) {
  return actionCommand(element.role === 'textbox' ? 'type' : 'click', element.ref);
}

// The elements of a snapshot result, parsed once per text.
export function createElementReader() {
  let lastText = null;
  let lastElements = [];
  return (resultText) => {
    if (resultText !== lastText) {
      lastText = resultText;
      lastElements = readSnapshotElements(resultText);
    }
    return lastElements;
  };
}

// The elements that hold every filter value that is set (values trimmed and
// in lower case; containment, compared in lower case).
export function filterElements(elements, values) {
  const wanted = Object.entries(values).filter(([, value]) => value !== '');
  if (wanted.length === 0) return elements;
  return elements.filter((element) => wanted.every(([key, value]) => {
    const own = element[key];
    return typeof own === 'string' && own !== '' && own.toLowerCase().includes(value);
  }));
}

// The filter values of a dialog from its fields' texts.
export function filterValues(texts) {
  const values = {};
  for (const key of Object.keys(FILTER_FIELDS)) values[key] = String(texts[key] ?? '').trim().toLowerCase();
  return values;
}
