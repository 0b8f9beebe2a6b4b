// Drag and drop in the script tree, with the page's own pointer handling:
// a row moved to another place, or a function-tree item dropped in as a new
// step. While the button is held a label follows the pointer and the landing
// place is marked. A release that never arrives (the window loses focus, the
// button comes up outside it) cancels the drag without any change.

import { insertStep, moveStep } from '../common/script_moves.js';
import { commandStep, createStepByType } from '../common/step_catalog.js';
import { ghostText } from '../common/step_text.js';
import { currentRows } from './script_tree.js';

const GHOST_OFFSET_PX = 10;
// A loop or condition row takes a step into its body in its lowest 25 px.
const BODY_ZONE_PX = 25;
const SIDEBAR_TOOL = '__sidebar__:';
const SIDEBAR_STEP = '__sidebar_step__:';
const NO_DRAG_START = 'input, textarea, select, button, .script-find-link, .script-item-actions';

function placeGhost(ghost, event) {
  ghost.style.left = `${event.clientX + GHOST_OFFSET_PX}px`;
  ghost.style.top = `${event.clientY + GHOST_OFFSET_PX}px`;
}

// Finds drop targets under the pointer. Row positions are measured once per
// container, in the list's content coordinates (so scrolling needs no new
// measure), and searched by halving: a move costs the same over 20 rows or
// 2,000. `invalidate` drops the measures; a drag takes new ones at its start.
export function createDropFinder(list, panel) {
  let measures = new Map();

  const contentOrigin = () => list.getBoundingClientRect().top + list.clientTop - list.scrollTop;

  function rowsOf(container) {
    let rows = measures.get(container);
    const holder = (container === list && currentRows(list)) || container;
    // A long tree is drawn over several frames: rows may have come since.
    if (rows && rows.holder === holder && rows.childCount === holder.childElementCount) return rows;
    const origin = contentOrigin();
    rows = [];
    for (const wrapper of holder.children) {
      if (!wrapper.classList.contains('script-item-wrapper')) continue;
      const row = wrapper.firstElementChild;
      const rect = row.getBoundingClientRect();
      rows.push({
        row,
        pathStr: wrapper.dataset.path,
        top: rect.top - origin,
        bottom: rect.bottom - origin,
        isContainer: row.classList.contains('loop-item') || row.classList.contains('if-item'),
      });
    }
    rows.holder = holder;
    rows.childCount = holder.childElementCount;
    measures.set(container, rows);
    return rows;
  }

  // The innermost nested box around the node, or the top-level list.
  function containerAt(node) {
    for (let at = node; at && at !== panel && at !== document.body; at = at.parentElement) {
      if (at.classList?.contains('script-nested')) {
        return {
          container: at,
          scope: { parentPathStr: at.dataset.parentPath, subtype: at.classList.contains('script-nested-else') ? 'elseSteps' : 'steps' },
        };
      }
    }
    return { container: list, scope: {} };
  }

  function firstRowEndingBelow(rows, y) {
    let low = 0;
    let high = rows.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (rows[mid].bottom > y) high = mid;
      else low = mid + 1;
    }
    return low;
  }

  // The DropTarget under the pointer ({ target, clientY }), or null. `y` of
  // the answer is the bar's place in content coordinates.
  function find(event) {
    if (!(event.target instanceof Node) || !panel.contains(event.target)) return null;
    const { container, scope } = containerAt(event.target);
    const rows = rowsOf(container);
    if (rows.length === 0) {
      if (container === list) return null;
      return { type: 'nested', ...scope, element: container, highlightClass: 'script-nested-drop-target' };
    }
    const y = event.clientY - contentOrigin();
    const between = (row, position) => ({
      type: 'between', position, pathStr: row.pathStr, element: row.row, ...scope,
      y: position === 'before' ? row.top : row.bottom,
    });
    const listEnd = () => {
      const last = rows[rows.length - 1];
      return { type: 'list-end', position: 'after', pathStr: last.pathStr, element: last.row, ...scope, y: last.bottom };
    };
    const k = firstRowEndingBelow(rows, y);
    if (k === rows.length) return listEnd();
    const row = rows[k];
    if (y < row.top) return k === 0 ? between(row, 'before') : listEnd();
    if (y < (row.top + row.bottom) / 2) return between(row, 'before');
    if (row.isContainer) {
      if (y < row.bottom - BODY_ZONE_PX) return between(row, 'after');
      return {
        type: 'nested', pathStr: row.pathStr, parentPathStr: row.pathStr, subtype: 'steps',
        element: row.row, highlightClass: 'script-drop-target',
      };
    }
    return between(row, 'after');
  }

  return { find, invalidate: () => { measures = new Map(); } };
}

// Adds beginDrag(dragState) to `page` (the function tree hands its drags to
// it) and binds row drags and the document's pointer listeners.
export function initScriptDrag(page) {
  const { state } = page;
  const list = page.els.scriptList;
  const panel = list?.closest('.script-panel');
  if (!list || !panel) return;
  const finder = createDropFinder(list, panel);
  let marked = null;
  let indicator = null;

  const overPanel = (event) => event.target instanceof Node && panel.contains(event.target);
  const inSourceMode = () => state.scriptMode === 'source';
  const findTarget = (event) => (inSourceMode() ? null : finder.find(event));

  function mark(element, className) {
    if (marked?.element === element && marked?.className === className) return;
    marked?.element.classList.remove(marked.className);
    marked = element ? { element, className } : null;
    // The measures stay those of the unmarked tree, which a release drops
    // into: a marked row grows, and measuring it would move the target away
    // from under the pointer.
    marked?.element.classList.add(className);
  }

  function showIndicator(y) {
    if (!indicator) indicator = Object.assign(document.createElement('div'), { className: 'drop-indicator' });
    if (indicator.parentNode !== list) list.appendChild(indicator);
    indicator.style.display = '';
    indicator.style.top = `${y - 1}px`;
  }

  // Hidden rather than taken out while the drag lasts, so the list's rows
  // keep their measures.
  function hideIndicator() {
    if (indicator) indicator.style.display = 'none';
  }

  function showMarks(target, event) {
    if (target?.type === 'nested') mark(target.element, target.highlightClass);
    else if (!target && overPanel(event) && !inSourceMode()) mark(list, 'script-list-drop-target');
    else mark(null);
    if (target && target.type !== 'nested') showIndicator(target.y);
    else hideIndicator();
  }

  function clearMarks() {
    mark(null);
    hideIndicator();
  }

  function begin(drag) {
    if (state.scriptDragState) end();
    state.scriptDragState = drag;
    page.hideScriptItemPreview?.();
    finder.invalidate();
  }

  function end() {
    const drag = state.scriptDragState;
    clearMarks();
    indicator?.remove();
    drag?.ghost?.remove();
    drag?.sourceElement?.classList.remove('script-drag-source');
    state.scriptDragState = null;
    finder.invalidate();
  }

  function newSidebarStep(drag) {
    if (drag.sourcePathStr.startsWith(SIDEBAR_TOOL)) {
      return typeof drag.sidebarCommand === 'string' ? commandStep(drag.sidebarCommand, { async: false }) : null;
    }
    return createStepByType(drag.sidebarStepType);
  }

  // Draws a changed script, with the outcome's status unless `quiet`; a
  // refused change only says why.
  function settle(outcome, quiet = false) {
    if (outcome.changed) page.renderScriptList();
    if (outcome.message && !(outcome.changed && quiet)) page.setStatus(outcome.message);
  }

  function drop(drag, target, event) {
    const isSidebar = drag.sourcePathStr.startsWith(SIDEBAR_TOOL) || drag.sourcePathStr.startsWith(SIDEBAR_STEP);
    if (!isSidebar) {
      if (!target) return;
      settle(moveStep(state.scriptItems, drag.sourcePathStr, target));
      return;
    }
    const step = newSidebarStep(drag);
    if (!step) return;
    const isTool = drag.sourcePathStr.startsWith(SIDEBAR_TOOL);
    if (target) {
      settle(insertStep(state.scriptItems, step, target), !isTool);
    } else if (overPanel(event)) {
      page.appendScriptStep(step, isTool ? '命令已添加到脚本区' : '步骤已添加到脚本区');
    }
  }

  page.beginDrag = begin;

  list.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element) || event.target.closest(NO_DRAG_START)) return;
    const row = event.target.closest('.script-item');
    const step = row && currentRows(list).contains(row) && page.findScriptStep(row.dataset.path);
    if (!step) return;
    event.preventDefault();
    const ghost = Object.assign(document.createElement('div'), { className: 'script-drag-ghost', textContent: ghostText(step) });
    placeGhost(ghost, event);
    document.body.appendChild(ghost);
    row.classList.add('script-drag-source');
    begin({ sourcePathStr: row.dataset.path, sourceElement: row, ghost, sidebarCommand: null, sidebarStepType: null });
  });

  document.addEventListener('mousemove', (event) => {
    const drag = state.scriptDragState;
    if (!drag) return;
    // The button came up where the page could not see it.
    if ((event.buttons & 1) === 0) return end();
    if (drag.ghost) placeGhost(drag.ghost, event);
    showMarks(findTarget(event), event);
  });

  document.addEventListener('mouseup', (event) => {
    const drag = state.scriptDragState;
    if (!drag) return;
    clearMarks();
    const target = findTarget(event);
    try {
      drop(drag, target, event);
    } finally {
      end();
    }
  });

  window.addEventListener('blur', () => {
    if (state.scriptDragState) end();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && state.scriptDragState) end();
  });
}
