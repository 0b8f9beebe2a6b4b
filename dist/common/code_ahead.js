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

// The text each step was last read ahead with: a step whose text is
// unchanged is not read again.
const readTexts = new WeakMap();

// Reads the code of every step of a script that holds references.
export function readCodeAhead(script) {
  walkScript(script, (step) => {
    const [field, splice] = CODE_FIELDS[interpreterKind(step)] ?? [];
    const text = step[field];
    if (typeof text !== 'string' || !text.includes('${') || readTexts.get(step) === text) return;
    readTexts.set(step, text);
    try {
      splice(step);
    } catch {
      // Refused: said when that step runs.
    }
  });
}

// The scripts waiting to be read ahead, read once the page has drawn them.
const waiting = new Set();
let timer = null;
const READ_AFTER_MS = 50;

export function readCodeAheadSoon(script) {
  waiting.add(script);
  timer ??= setTimeout(() => {
    timer = null;
    const scripts = [...waiting];
    waiting.clear();
    for (const each of scripts) readCodeAhead(each);
  }, READ_AFTER_MS);
}
