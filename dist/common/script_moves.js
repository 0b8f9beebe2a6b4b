// Placing steps in a script tree: moves by drag and drop, inserts from the
// function tree, the row actions up, down and out. Paths are compared piece
// by piece (step 1 may go into step 10), a container never goes into itself
// or a descendant, and a path that no longer resolves changes nothing.
//
// A drop target: { type: 'between' | 'nested' | 'list-end', position:
// 'before' | 'after', pathStr, parentPathStr, subtype: 'steps' | 'elseSteps' }.
// parentPathStr names the container whose list takes the step (absent: the
// top-level list).

import {
  MAX_SCRIPT_DEPTH, STEP_LISTS, containersAround, getItemByPath, isPlainObject, isSameOrInside, locateStep,
  parseStepPath, stepNesting,
} from './steps.js';

export const NESTING_LIMIT = `步骤嵌套不能超过${MAX_SCRIPT_DEPTH}层`;

// Whether a step placed in a list inside `around` containers keeps the
// script within the nesting that loading a script allows.
const fitsAt = (around, step) => around + stepNesting(step) <= MAX_SCRIPT_DEPTH;

const branchOf = (subtype) => (subtype === 'elseSteps' ? 'elseSteps' : 'steps');
const isContainerStep = (step) => isPlainObject(step) && (step.type === 'loop' || step.type === 'if');

// The owner's list of a branch: its own, or a new one when it has none,
// which `place` hangs on the owner only once a step goes in, so that a
// refused edit leaves the owner as it was. Null when the owner holds
// something else there (a damaged list is never replaced).
function branchList(owner, branch) {
  if (!Object.hasOwn(owner, branch)) return [];
  return Array.isArray(owner[branch]) ? owner[branch] : null;
}

// Puts a step into the list a target resolved to.
function place({ list, owner, branch }, index, step) {
  if (owner && !Object.hasOwn(owner, branch)) owner[branch] = list;
  list.splice(Math.min(index, list.length), 0, step);
}

function samePieces(a, b) {
  return a.length === b.length && a.every((piece, i) => piece === b[i]);
}

// The index in `list` of the row a target names: the row must be a member of
// that very list (its path is the list's path plus one index).
function rowIndex(listPath, list, pathStr) {
  const row = parseStepPath(pathStr);
  if (!row || !samePieces(row.slice(0, -1), listPath)) return null;
  const index = row[row.length - 1];
  return index < list.length ? index : null;
}

// Where a target puts a step: { list, index, owner, branch, around }
// (around: the containers around the list), or null when the target does
// not resolve in this script or names an owner that is no loop or
// condition.
export function resolveDropTarget(script, target) {
  if (!Array.isArray(script) || !isPlainObject(target)) return null;
  let list = script;
  let listPath = [];
  let owner = null;
  let branch = null;
  if (target.parentPathStr !== undefined && target.parentPathStr !== null) {
    const ownerPath = parseStepPath(target.parentPathStr);
    owner = ownerPath && getItemByPath(script, ownerPath);
    if (!isContainerStep(owner)) return null;
    branch = branchOf(target.subtype);
    list = branchList(owner, branch);
    if (!list) return null;
    listPath = [...ownerPath, branch];
  } else if (target.type === 'nested') {
    return null;
  }
  const around = containersAround([...listPath, 0]);
  if (target.type === 'nested' || (target.type === 'list-end' && owner)) {
    return { list, index: list.length, owner, branch, around };
  }
  if (target.type !== 'between' && target.type !== 'list-end') return null;
  const index = rowIndex(listPath, list, target.pathStr);
  if (index === null) return null;
  return { list, index: target.position === 'before' ? index : index + 1, owner, branch, around };
}

function ownerWord(owner) {
  return owner.type === 'loop' ? '循环' : 'if分支';
}

function nestedMessage({ owner, branch }, elseText, intoText) {
  return branch === 'elseSteps' ? elseText : `${intoText}${ownerWord(owner)}中`;
}

// Moves the step at sourcePathStr to a target. Gives { changed, message };
// a move that would nest too deep is refused with NESTING_LIMIT, and a step
// released where it already is (a plain click on its row) changes nothing.
export function moveStep(script, sourcePathStr, target) {
  const unchanged = { changed: false, message: '' };
  const source = locateStep(script, sourcePathStr);
  if (!source || !isPlainObject(target)) return unchanged;
  // A container may not go into itself or any of its descendants.
  if (typeof target.parentPathStr === 'string' && isSameOrInside(target.parentPathStr, sourcePathStr)) return unchanged;
  const into = resolveDropTarget(script, target);
  if (!into) return unchanged;
  if (!fitsAt(into.around, source.list[source.index])) return { changed: false, message: NESTING_LIMIT };
  let { index } = into;
  if (into.list === source.list && source.index < index) index -= 1;
  if (into.list === source.list && Math.min(index, into.list.length - 1) === source.index) return unchanged;
  const [step] = source.list.splice(source.index, 1);
  place(into, index, step);
  const message = target.type === 'nested'
    ? nestedMessage(into, '已将步骤移动到else分支中', '已将步骤移动到')
    : '已移动步骤位置';
  return { changed: true, message };
}

// Puts a new step at a target. Gives { changed, message } (the message of a
// tool-call insert, or NESTING_LIMIT when refused).
export function insertStep(script, step, target) {
  const into = resolveDropTarget(script, target);
  if (!into || !isPlainObject(step)) return { changed: false, message: '' };
  if (!fitsAt(into.around, step)) return { changed: false, message: NESTING_LIMIT };
  place(into, into.index, step);
  const message = target.type === 'nested'
    ? nestedMessage(into, '已将命令添加到else分支中', '已将命令添加到')
    : '已将命令插入到指定位置';
  return { changed: true, message };
}

// Swaps a step with its neighbour before (-1) or after (+1) in its own list.
export function swapStep(script, pathStr, delta) {
  const at = locateStep(script, pathStr);
  if (!at) return false;
  const other = at.index + delta;
  if (other < 0 || other >= at.list.length) return false;
  [at.list[at.index], at.list[other]] = [at.list[other], at.list[at.index]];
  return true;
}

// Moves a nested step out one level: right after its container.
export function moveStepOut(script, pathStr) {
  const pieces = parseStepPath(pathStr);
  if (!pieces || pieces.length < 3) return false;
  const source = locateStep(script, pieces);
  const container = locateStep(script, pieces.slice(0, -2));
  if (!source || !container) return false;
  const [step] = source.list.splice(source.index, 1);
  container.list.splice(container.index + 1, 0, step);
  return true;
}

// Appends a step to a container's body (its `steps`). Gives { changed,
// message }: unchanged when the path names no loop or condition or its body
// is damaged, refused with NESTING_LIMIT when the body would nest too deep.
export function appendToBody(script, pathStr, step) {
  const unchanged = { changed: false, message: '' };
  const pieces = parseStepPath(pathStr);
  const owner = pieces && getItemByPath(script, pieces);
  if (!isContainerStep(owner)) return unchanged;
  const list = branchList(owner, STEP_LISTS[0]);
  if (!list) return unchanged;
  if (!fitsAt(containersAround(pieces) + 1, step)) return { changed: false, message: NESTING_LIMIT };
  place({ list, owner, branch: STEP_LISTS[0] }, list.length, step);
  return { changed: true, message: '' };
}
