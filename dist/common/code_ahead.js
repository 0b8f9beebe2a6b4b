// A script's code is read ahead, when the script loads or changes, while the
// page only waits on the user: a run's first splice into a long code text
// then finds its reading kept (see js_context.js) and only writes and checks
// its values.

import { interpreterKind } from './script_runner.js';
import { spliceCommandText } from './splice.js';
import { spliceBrowserCode, spliceCondition, textOf } from './step_actions.js';
import { walkScript } from './steps.js';

// Every reference has a value, as in a run with all its variables set.
const anyValue = () => '';

// Where each kind of step keeps text spliced as code, and the splice its run
// makes of it.
const COMMAND = ['command', (step) => spliceCommandText(textOf(step.command), anyValue)];
const CODE_FIELDS = Object.freeze({
  if: ['condition', (step) => spliceCondition(step, anyValue)],
  browser_js: ['code', (step) => spliceBrowserCode(step, anyValue)],
  capture: COMMAND,
  command: COMMAND,
});

// The text each step was last taken to be read ahead with: a step whose
// text is unchanged is not read again.
const readTexts = new WeakMap();

// Reading ahead is bounded, so that no stored script holds the page on
// loading: a text longer than this, or with more references, is read when it
// runs (its reading would not be kept anyway); a script gives at most this
// much code to read at a time; and the page gets its turn back between steps
// once a turn has read for this long.
const MOST_CHARS_PER_TEXT = 2_000_000;
const MOST_REFERENCES_PER_TEXT = 20_000;
const MOST_CHARS_AT_A_TIME = 8_000_000;
const TURN_MS = 30;

function tooManyReferences(text) {
  let count = 0;
  for (let at = text.indexOf('${'); at !== -1; at = text.indexOf('${', at + 2)) {
    if (++count > MOST_REFERENCES_PER_TEXT) return true;
  }
  return false;
}

// The steps of a script whose code is to be read ahead: { step, field, text,
// splice }; each is taken once for its text.
function stepsToRead(script) {
  const taken = [];
  let chars = 0;
  walkScript(script, (step) => {
    const [field, splice] = CODE_FIELDS[interpreterKind(step)] ?? [];
    const text = step[field];
    if (typeof text !== 'string' || !text.includes('${') || readTexts.get(step) === text) return;
    if (text.length > MOST_CHARS_PER_TEXT || chars + text.length > MOST_CHARS_AT_A_TIME || tooManyReferences(text)) return;
    chars += text.length;
    readTexts.set(step, text);
    taken.push({ step, field, text, splice });
  });
  return taken;
}

function readStep({ step, field, text, splice }) {
  // Changed meanwhile: taken again when the page draws it.
  if (step[field] !== text) return;
  try {
    splice(step);
  } catch {
    // Refused: said when that step runs.
  }
}

// Reads the code of every step of a script that holds references.
export function readCodeAhead(script) {
  for (const each of stepsToRead(script)) readStep(each);
}

// The scripts drawn since the last turn, and the steps still to read.
const drawn = new Set();
let toRead = [];
let timer = null;
const READ_AFTER_MS = 50;

function readingTurn() {
  timer = null;
  for (const script of drawn) toRead = toRead.concat(stepsToRead(script));
  drawn.clear();
  const until = performance.now() + TURN_MS;
  let n = 0;
  while (n < toRead.length && performance.now() < until) readStep(toRead[n++]);
  toRead = toRead.slice(n);
  if (toRead.length > 0) timer = setTimeout(readingTurn, 0);
}

// Reads a script's code ahead once the page has drawn it, a few steps at a
// time.
export function readCodeAheadSoon(script) {
  drawn.add(script);
  timer ??= setTimeout(readingTurn, READ_AFTER_MS);
}
