// The script model: a script is an array of step objects, nested through the
// `steps` and `elseSteps` arrays of loops and conditions. A step path
// addresses one step: an index, then pairs of a list word and an index, as
// text joined with "/" (for example "2/steps/0/elseSteps/1").

export const STEP_TYPES = Object.freeze([
  'command', 'wait', 'snapshot', 'loop', 'if', 'capture', 'setvar', 'variable',
  'find_element', 'comment', 'js_exec', 'browser_js',
]);
export const STEP_LISTS = Object.freeze(['steps', 'elseSteps']);

export const DEFAULT_SNAPSHOT_COMMAND = '{"name":"browser_snapshot","arguments":{}}';
export const STEP_DEFAULTS = Object.freeze({
  waitSeconds: 2,
  loopTimes: 3,
  condition: 'false',
  captureVarName: 'result',
  findVarName: 'foundRef',
});

const INDEX = /^\d+$/;

// An object that is no array: what a step, an argument object or a reply member must be.
export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// How many containers may nest in a script: far beyond what anyone writes
// by hand, and shallow enough that every view of a script (tree, dialogs,
// pretty text) stays quick.
export const MAX_SCRIPT_DEPTH = 100;
export const TOO_DEEP = `脚本嵌套超过${MAX_SCRIPT_DEPTH}层，未载入`;

// A container is what the nesting limit counts: a loop or condition, with
// or without its lists, and any other step that holds a step list.
function isContainer(step) {
  return step.type === 'loop' || step.type === 'if' || STEP_LISTS.some((word) => Object.hasOwn(step, word));
}

// Calls visit(step) for every step of a script at every depth, without
// recursion (a deep script cannot overflow the stack), and tells what the
// shape was: 'ok', 'malformed' or 'too-deep' (more than MAX_SCRIPT_DEPTH
// containers one inside the other). What is wrong is skipped: a list that
// is no array, a step that is no object with a text `type`, a list met
// twice (a cycle), a container too deep.
export function walkScript(script, visit) {
  let shape = 'ok';
  const seen = new Set();
  // Each list with the number of containers around it.
  const lists = [[script, 0]];
  while (lists.length > 0) {
    const [list, around] = lists.pop();
    if (!Array.isArray(list) || seen.has(list)) {
      shape = 'malformed';
      continue;
    }
    seen.add(list);
    for (const step of list) {
      if (!isPlainObject(step) || typeof step.type !== 'string') {
        shape = 'malformed';
        continue;
      }
      const container = isContainer(step);
      if (container && around >= MAX_SCRIPT_DEPTH) {
        if (shape === 'ok') shape = 'too-deep';
        continue;
      }
      visit(step);
      if (!container) continue;
      for (const word of STEP_LISTS) {
        if (Object.hasOwn(step, word)) lists.push([step[word], around + 1]);
      }
    }
  }
  return shape;
}

// A step list field as a list: anything else reads as no steps.
export const stepList = (value) => (Array.isArray(value) ? value : []);

// The shape of a value as a script: 'ok', 'malformed' or 'too-deep'.
export function scriptShape(value) {
  return walkScript(value, () => {});
}

// Whether a value has the shape of a script, at every depth.
export function isScript(value) {
  return scriptShape(value) === 'ok';
}

// How many containers nest in a step, itself included: 0 for a plain step,
// 1 for a loop of plain steps or without a body, and so on.
export function stepNesting(step) {
  let deepest = 0;
  const steps = [[step, 1]];
  while (steps.length > 0) {
    const [at, depth] = steps.pop();
    if (!isPlainObject(at) || !isContainer(at)) continue;
    deepest = Math.max(deepest, depth);
    if (depth > MAX_SCRIPT_DEPTH) continue;
    for (const word of STEP_LISTS) {
      for (const inner of stepList(at[word])) steps.push([inner, depth + 1]);
    }
  }
  return deepest;
}

// How many containers hold the step at a path (0 at the top level).
export const containersAround = (pieces) => (pieces.length - 1) / 2;

// Gives every step without `async` the value false, at every depth, in
// place; returns the script.
export function fillAsyncDefaults(script) {
  walkScript(script, (step) => {
    if (!Object.hasOwn(step, 'async')) step.async = false;
  });
  return script;
}

function isStepPath(path) {
  if (!Array.isArray(path) || path.length % 2 !== 1) return false;
  return path.every((piece, i) => (i % 2 === 0 ? Number.isSafeInteger(piece) && piece >= 0 : STEP_LISTS.includes(piece)));
}

// The pieces of a path text, or null when any piece is damaged: indices are
// digits only, and an empty or malformed path addresses nothing.
export function parseStepPath(text) {
  if (typeof text !== 'string' || text === '') return null;
  const path = text.split('/').map((piece, i) => {
    if (i % 2 === 1) return piece;
    return INDEX.test(piece) ? Number(piece) : null;
  });
  return isStepPath(path) ? path : null;
}

export function formatStepPath(path) {
  return isStepPath(path) ? path.join('/') : '';
}

function pathOf(path) {
  return typeof path === 'string' ? parseStepPath(path) : isStepPath(path) ? path : null;
}

// The list holding the addressed step and its index there, or null when the
// path (text or pieces) does not lead to a step.
export function locateStep(script, path) {
  const pieces = pathOf(path);
  if (!pieces || !Array.isArray(script)) return null;
  let list = script;
  for (let i = 0; ; i += 2) {
    const index = pieces[i];
    if (index >= list.length) return null;
    if (i === pieces.length - 1) return { list, index };
    const step = list[index];
    const word = pieces[i + 1];
    if (!isPlainObject(step) || !Object.hasOwn(step, word) || !Array.isArray(step[word])) return null;
    list = step[word];
  }
}

export function getItemByPath(script, path) {
  const at = locateStep(script, path);
  return at ? at.list[at.index] : null;
}

// Takes the addressed step out of its list and gives it, or null.
export function removeItemByPath(script, path) {
  const at = locateStep(script, path);
  return at ? at.list.splice(at.index, 1)[0] : null;
}

// Whether `path` is `ancestor` itself or lies inside it, piece by piece
// (so 10 is not inside 1).
export function isSameOrInside(path, ancestor) {
  const inner = pathOf(path);
  const outer = pathOf(ancestor);
  if (!inner || !outer || outer.length > inner.length) return false;
  return outer.every((piece, i) => piece === inner[i]);
}
