// The script tree: rows rebuilt whole from the script on every edit (a run's
// marks are set on the rows in place), with nested boxes for loop bodies and
// condition branches, inline count fields, a hover preview and each row's
// action menu. Rows carry no handlers of their own: the list delegates every
// event, so a rebuild only builds elements.
// Step texts reach the DOM only as text.

import { readCodeAheadSoon } from '../common/code_ahead.js';
import { getItemByPath, removeItemByPath, stepList } from '../common/steps.js';
import { appendToBody, moveStepOut, swapStep } from '../common/script_moves.js';
import { containerAddedStep } from '../common/step_catalog.js';
import {
  commandLabel, cutCode, cutComment, filterSummary, isEndless, scopeWord, scopedName, stepCount, stepPreviewText,
  treeIcon,
} from '../common/step_text.js';
import { plainText } from '../common/value_text.js';
import { el } from '../common_dom/dom.js';

const EMPTY_TEXT = '点击"添加命令"将当前命令添加到脚本区，或点击"插入等待"添加延迟';
const PREVIEW_GAP_PX = 4;
const ROWS_PER_SLICE = 100;
// The list shows about ten rows: the first slice fills it with room to spare.
const ROWS_FIRST_SLICE = 40;
const PREVIEW_EDGE_PX = 10;
// A status becomes a class only when it is one plain word.
const PLAIN_WORD = /^[A-Za-z][A-Za-z0-9_-]*$/;

const KIND_CLASSES = {
  wait: 'wait-item', snapshot: 'snapshot-item', loop: 'loop-item', if: 'if-item', capture: 'capture-item',
  find_element: 'find-element-item', browser_js: 'browser-js-item',
};

const BOXES = {
  loop: [{ branch: 'steps', kindClass: 'script-nested-loop', label: '↳ 循环体' }],
  if: [
    { branch: 'steps', kindClass: 'script-nested-if', label: '↳ if 成立' },
    { branch: 'elseSteps', kindClass: 'script-nested-else', label: '↳ else 不成立' },
  ],
};
// A step type read from a stored script may name any member of an object.
const boxesOf = (step) => (Object.hasOwn(BOXES, step.type) ? BOXES[step.type] : []);
const EMPTY_BOX_HINT = '（拖拽步骤到此处）';

const ACTIONS = [
  { action: 'up', label: '↑', title: '上移' },
  { action: 'down', label: '↓', title: '下移' },
  { action: 'edit', label: '✎', title: '编辑' },
  { action: 'add', label: '+', title: '添加步骤', containersOnly: true },
  { action: 'out', label: '↩', title: '移出', nestedOnly: true },
  { action: 'delete', label: '✕', title: '删除', className: 'delete-action' },
];

const isBlank = (value) => value === undefined || value === null || value === '';
const shown = (value, fallback) => plainText(isBlank(value) ? fallback : value);

function input(className, value, title) {
  const field = el('input', className);
  field.type = 'text';
  field.value = value;
  if (title) field.title = title;
  return field;
}

function bold(text, className) {
  return el('b', className, text);
}

// Row contents by kind, after the label.
const CONTENTS = {
  wait(step) {
    const parts = [input('script-wait-input', shown(step.seconds, 2)), '秒'];
    if (!isBlank(step.secondsMax)) {
      const max = input('script-wait-input', shown(step.secondsMax, ''));
      max.dataset.field = 'secondsMax';
      const dice = el('span', null, '🎲');
      dice.title = '随机等待模式';
      parts.push('~', max, '秒', dice);
    }
    return { label: '等待', parts };
  },
  snapshot: (step) => ({ label: '快照', parts: [shown(step.description, '获取页面快照')] }),
  loop(step) {
    const times = input('script-loop-input', shown(step.times, 3), '-1 = 无限循环，也可填${变量名}');
    const endless = isEndless(step.times);
    const unit = endless ? bold('次(∞无限)', 'script-endless') : '次';
    return { label: '循环', parts: [times, unit, ` (${stepCount(step.steps)} 步)`] };
  },
  if: (step) => ({
    label: '判断', parts: [shown(step.condition, '条件'), ` (if: ${stepCount(step.steps)} 步)`],
  }),
  capture: (step) => ({
    label: '捕获', parts: [bold(scopedName(step.scope, step.varName, 'result')), ' ', scopeWord(step.scope)],
  }),
  setvar: (step) => ({
    label: '变量',
    parts: [bold(scopedName(step.scope, step.varName)), ` = ${shown(step.varValue, '')}`, ` (${scopeWord(step.scope)})`],
  }),
  comment: (step) => ({ label: '注释', parts: [cutComment(step.text)] }),
  js_exec: (step) => ({ label: 'JS操作', parts: [el('span', 'script-code', cutCode(step.code))] }),
  browser_js: (step) => ({ label: '浏览器JS', parts: [el('span', 'script-code', cutCode(step.code))] }),
  find_element(step) {
    const summary = el('span', 'script-find-link', filterSummary(step.filters));
    const name = bold(`@.${shown(step.varName, 'foundRef')}`, 'script-find-link');
    summary.title = name.title = '点击编辑';
    return { label: '查找', parts: [summary, ' → ', name] };
  },
};
CONTENTS.variable = (step) => CONTENTS.setvar({ ...step, scope: 'task' });

function commandContent(step) {
  return { label: commandLabel(step.command), parts: [shown(step.command, '')] };
}

function rowContent(step) {
  const kind = step.type;
  const { label, parts } = Object.hasOwn(CONTENTS, kind) ? CONTENTS[kind](step) : commandContent(step);
  const content = el('div', 'script-item-content');
  content.append(el('span', 'script-item-label', label), ...parts);
  return content;
}

// The class a step's status gives its row, if any.
const markClass = (status) => (typeof status === 'string' && PLAIN_WORD.test(status) ? status : null);

function buildRow(step, pathStr, number) {
  const row = el('div', 'script-item');
  row.dataset.path = pathStr;
  const kind = step.type;
  if (Object.hasOwn(KIND_CLASSES, kind)) row.classList.add(KIND_CLASSES[kind]);
  const mark = markClass(step.status);
  if (mark) row.classList.add(mark);
  row.append(el('span', 'script-item-index', String(number)), el('span', 'script-item-icon', treeIcon(kind)));
  if (step.async === true) {
    const badge = el('span', 'script-item-async', '⚡');
    badge.title = '异步执行';
    row.appendChild(badge);
  }
  row.appendChild(rowContent(step));
  const actions = el('div', 'script-item-actions');
  const menuButton = el('button', 'script-item-menu-btn', '⋮');
  menuButton.type = 'button';
  menuButton.title = '更多操作';
  actions.appendChild(menuButton);
  row.appendChild(actions);
  return row;
}

// Renders the step at `index` of `steps` (its path: the list's `path` plus
// the index) with its nested boxes into `parent`. Gives the next row number:
// a row is numbered before its children, so numbers run in display order.
// `drawn` maps each step drawn to its row and the mark class the row shows.
function renderStep(steps, index, parent, path, number, drawn) {
  const step = steps[index];
  if (step === null || typeof step !== 'object') return number;
  const pathStr = [...path, index].join('/');
  const wrapper = el('div', 'script-item-wrapper');
  wrapper.dataset.path = pathStr;
  number += 1;
  const row = buildRow(step, pathStr, number);
  drawn.set(step, { row, mark: markClass(step.status) });
  wrapper.appendChild(row);
  for (const box of boxesOf(step)) {
    const children = Array.isArray(step[box.branch]) ? step[box.branch] : [];
    const nested = el('div', `script-nested ${box.kindClass}`);
    nested.dataset.parentPath = pathStr;
    nested.appendChild(el('div', 'script-nested-label', children.length ? box.label : box.label + EMPTY_BOX_HINT));
    const childPath = [...path, index, box.branch];
    for (let i = 0; i < children.length; i++) number = renderStep(children, i, nested, childPath, number, drawn);
    if (!children.length) nested.classList.add('script-nested-empty');
    wrapper.appendChild(nested);
  }
  parent.appendChild(wrapper);
  return number;
}

// The element that holds the rows of the last render: the list's first child.
export const currentRows = (list) => list.firstElementChild;

// Draws scripts into `list`. Laying out thousands of rows takes the page
// engine far longer than a frame, so a long script is drawn in slices of
// top-level steps, one slice per task (the page paints between them), the
// first at once; a new render drops the slices of the one before. Each render
// draws into a fresh element put first in the list; the rows of a long
// earlier render, out of view below the new ones, are dropped in the next
// task, since taking thousands of rows out of the document costs more than a
// frame. The tree is whole once `done` resolves.
//
// A run changes nothing but marks, so `refreshMarks` sets them on the rows
// drawn rather than drawing the tree again.
export function createTreeRenderer(list, { rowsPerSlice = ROWS_PER_SLICE, firstSlice = ROWS_FIRST_SLICE } = {}) {
  let generation = 0;
  let done = Promise.resolve();
  let rowCount = 0;
  const retired = [];
  // Each step of the current render whose slice is drawn: its row and mark.
  let drawnSteps = new Map();
  let whole = true;

  const dropRetired = () => {
    for (const rows of retired.splice(0)) rows.remove();
  };

  function startRows() {
    const old = currentRows(list);
    if (old) {
      retired.push(old);
      if (rowCount <= rowsPerSlice) dropRetired();
    }
    const rows = el('div', 'script-rows');
    list.prepend(rows);
    rowCount = 0;
    drawnSteps = new Map();
    return rows;
  }

  function render(items) {
    generation += 1;
    const mine = generation;
    const rows = startRows();
    if (!Array.isArray(items) || items.length === 0) {
      whole = true;
      rows.appendChild(el('div', 'script-empty', EMPTY_TEXT));
      done = new Promise((resolve) => setTimeout(() => {
        if (mine === generation) dropRetired();
        resolve();
      }, 0));
      return;
    }
    whole = false;
    let index = 0;
    let first = true;
    done = new Promise((resolve) => {
      const slice = () => {
        if (mine !== generation) return resolve();
        if (!first) dropRetired();
        const fragment = document.createDocumentFragment();
        const limit = rowCount + (first ? firstSlice : rowsPerSlice);
        first = false;
        while (index < items.length && rowCount < limit) {
          rowCount = renderStep(items, index++, fragment, [], rowCount, drawnSteps);
        }
        rows.appendChild(fragment);
        whole = index >= items.length;
        if (!whole || retired.length) setTimeout(slice, 0);
        else resolve();
      };
      slice();
    });
  }

  // Gives each drawn row its step's mark; rows still to come take theirs when
  // drawn. False when a step of a whole tree has no row: the tree is stale.
  function refreshMarks(items) {
    let current = true;
    const visit = (steps) => {
      for (const step of stepList(steps)) {
        if (step === null || typeof step !== 'object') continue;
        const drawn = drawnSteps.get(step);
        if (drawn) setMark(drawn, markClass(step.status));
        else if (whole) current = false;
        for (const box of boxesOf(step)) visit(step[box.branch]);
      }
    };
    visit(items);
    return current;
  }

  return { render, refreshMarks, done: () => done };
}

function setMark(drawn, mark) {
  if (drawn.mark === mark) return;
  if (drawn.mark) drawn.row.classList.remove(drawn.mark);
  if (mark) drawn.row.classList.add(mark);
  drawn.mark = mark;
}

function actionMenu(step, pathStr) {
  const menu = el('div', 'script-item-actions-menu');
  const isContainer = step.type === 'loop' || step.type === 'if';
  const isNested = pathStr.includes('/');
  for (const { action, label, title, className, containersOnly, nestedOnly } of ACTIONS) {
    if ((containersOnly && !isContainer) || (nestedOnly && !isNested)) continue;
    const button = el('button', className ? `script-item-action ${className}` : 'script-item-action', label);
    button.type = 'button';
    button.title = title;
    button.dataset.action = action;
    menu.appendChild(button);
  }
  return menu;
}

function placePreview(preview, row) {
  const rect = row.getBoundingClientRect();
  let left = rect.left;
  let top = rect.bottom + PREVIEW_GAP_PX;
  const box = preview.getBoundingClientRect();
  if (left + box.width > window.innerWidth) left = window.innerWidth - box.width - PREVIEW_EDGE_PX;
  if (top + box.height > window.innerHeight) top = rect.top - box.height - PREVIEW_GAP_PX;
  preview.style.left = `${Math.max(0, left)}px`;
  preview.style.top = `${Math.max(0, top)}px`;
}

// Adds to `page`: renderScriptList, refreshScriptMarks, findScriptStep(pathStr),
// showScriptItemPreview, hideScriptItemPreview.
export function initScriptTree(page) {
  const { state } = page;
  const list = page.els.scriptList;
  if (!list) return;
  let preview = null;
  const renderer = createTreeRenderer(list);

  page.findScriptStep = (pathStr) => getItemByPath(state.scriptItems, pathStr);

  page.renderScriptList = () => {
    page.hideScriptItemPreview();
    renderer.render(state.scriptItems);
    readCodeAheadSoon(state.scriptItems);
  };

  // The rows' marks from the steps' statuses, drawing the tree only when it is stale.
  page.refreshScriptMarks = () => {
    if (!renderer.refreshMarks(state.scriptItems)) page.renderScriptList();
  };

  page.showScriptItemPreview = (row, step) => {
    page.hideScriptItemPreview();
    const text = stepPreviewText(step);
    if (text === null) return;
    preview = el('div', 'script-item-preview', text);
    document.body.appendChild(preview);
    placePreview(preview, row);
  };

  page.hideScriptItemPreview = () => {
    preview?.remove();
    preview = null;
  };

  // Rows of an earlier render, still waiting to be dropped, answer nothing.
  const rowOf = (node) => {
    const row = node?.closest?.('.script-item') ?? null;
    return row && currentRows(list)?.contains(row) ? row : null;
  };
  const stepOf = (row) => (row ? page.findScriptStep(row.dataset.path) : null);
  const isDragging = () => state.scriptDragState !== null;

  list.addEventListener('mouseover', (event) => {
    const row = rowOf(event.target);
    if (!row) return;
    const actions = event.target.closest('.script-item-actions');
    if (actions && !actions.querySelector('.script-item-actions-menu')) {
      const step = stepOf(row);
      if (step) {
        actions.appendChild(actionMenu(step, row.dataset.path));
        actions.classList.add('has-menu');
      }
    }
    if (row !== rowOf(event.relatedTarget) && !isDragging()) {
      const step = stepOf(row);
      if (step) page.showScriptItemPreview(row, step);
    }
  });
  list.addEventListener('mouseout', (event) => {
    const row = rowOf(event.target);
    if (row && row !== rowOf(event.relatedTarget)) page.hideScriptItemPreview();
  });

  list.addEventListener('change', (event) => {
    const field = event.target;
    const step = stepOf(rowOf(field));
    if (!step) return;
    const typed = field.value;
    if (field.classList.contains('script-wait-input')) {
      if (field.dataset.field === 'secondsMax') step.secondsMax = typed === '' ? '' : typed;
      else step.seconds = typed === '' ? 2 : typed;
    } else if (field.classList.contains('script-loop-input')) {
      step.times = typed === '' ? 3 : typed;
      page.renderScriptList();
    }
  });

  list.addEventListener('click', (event) => {
    const row = rowOf(event.target);
    const step = stepOf(row);
    if (!step) return;
    const action = event.target.closest('.script-find-link') ? 'find' : event.target.closest('.script-item-action')?.dataset.action;
    if (!action) return;
    // A dialog opened from the row covers it while the pointer has not left
    // it, so the row's preview would stay over the dialog until it moves.
    if (action === 'find' || action === 'edit') page.hideScriptItemPreview();
    runAction(page, action, step, row.dataset.path);
  });
}

function runAction(page, action, step, pathStr) {
  const items = page.state.scriptItems;
  switch (action) {
    case 'up':
    case 'down':
      swapStep(items, pathStr, action === 'up' ? -1 : 1);
      break;
    case 'find':
      page.showElementSearchDialog?.({ step, pathStr });
      return;
    case 'edit':
      if (step.type === 'command') page.showCommandDialog?.({ command: step.command ?? '', title: '✏️ 编辑命令', editPath: pathStr });
      else if (step.type === 'find_element') page.showElementSearchDialog?.({ step, pathStr });
      else page.showStepEditDialog?.(step);
      return;
    case 'add': {
      const added = appendToBody(items, pathStr, containerAddedStep());
      if (added.changed) page.setStatus(`已在${step.type === 'loop' ? '循环' : '判断'}中添加步骤`);
      else if (added.message) page.setStatus(added.message);
      break;
    }
    case 'out':
      if (moveStepOut(items, pathStr)) page.setStatus('已将步骤移出');
      break;
    case 'delete':
      removeItemByPath(items, pathStr);
      break;
    default:
      return;
  }
  page.renderScriptList();
}
