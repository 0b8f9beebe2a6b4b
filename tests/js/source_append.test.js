'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { appendStepToSource, SOURCE_REFUSES_STEP } = require('../../dist/common/source_append.js');

const step = { type: 'wait', seconds: 2, secondsMax: '', async: false, status: '' };
const stepLines = JSON.stringify(step, null, 2).replace(/\n/g, '\n  ');

test('source text: a step is added to a script text, the rest kept as typed', () => {
  const cases = [
    ['', `[\n  ${stepLines}\n]`],
    [' \n', `[\n  ${stepLines}\n]`],
    ['[]', `[\n  ${stepLines}\n]`],
    ['  [ ]\n', `  [\n  ${stepLines}\n]\n`],
    ['[{"type":"comment","text":"a]b"}]', `[{"type":"comment","text":"a]b"},\n  ${stepLines}\n]`],
    ['[\n    {"type": "comment",   "text": "x"}\n\n]', `[\n    {"type": "comment",   "text": "x"},\n  ${stepLines}\n]`],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual(appendStepToSource(text, step), { ok: true, text: expected }, JSON.stringify(text));
  }
});

test('source text: a text that is no script is never changed, the step is refused', () => {
  const texts = [
    // The closing bracket is missing; the only "]" stands inside a string.
    '[{"type":"comment","text":"a]b"}',
    '[{',
    '{"type":"wait"}',
    '[null]',
    '[{"type":"loop","steps":{}}]',
  ];
  for (const text of texts) {
    const outcome = appendStepToSource(text, step);
    assert.equal(outcome.ok, false, text);
    assert.ok(outcome.message.startsWith(SOURCE_REFUSES_STEP), outcome.message);
    assert.equal(outcome.text, undefined, text);
  }
});
