'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseScriptSource, formatScriptSource, NOT_AN_ARRAY, BAD_SHAPE } = require('../../dist/common/script_source.js');
const { MAX_SCRIPT_DEPTH, TOO_DEEP } = require('../../dist/common/steps.js');

// `count` loops one inside the other, the innermost with an empty body.
const nestedText = (count) => '[{"type":"loop","steps":'.repeat(count) + '[]' + '}]'.repeat(count);
const { getScriptSourceExample, TOOLBAR_STEPS, createStepByType, containerAddedStep } = require('../../dist/common/step_catalog.js');

test('source text: the whole shape is checked', () => {
  const cases = [
    ['', { ok: true, script: [] }],
    ['   \n', { ok: true, script: [] }],
    ['[]', { ok: true, script: [] }],
    ['[{"type":"wait","status":"a b"}]', { ok: true, script: [{ type: 'wait', status: 'a b' }] }],
    ['{"type":"wait"}', { ok: false, message: NOT_AN_ARRAY }],
    ['"x"', { ok: false, message: NOT_AN_ARRAY }],
    ['[null]', { ok: false, message: BAD_SHAPE }],
    ['[1]', { ok: false, message: BAD_SHAPE }],
    ['[{"type":1}]', { ok: false, message: BAD_SHAPE }],
    ['[{"text":"no type"}]', { ok: false, message: BAD_SHAPE }],
    ['[{"type":"loop","steps":{}}]', { ok: false, message: BAD_SHAPE }],
    ['[{"type":"if","steps":[],"elseSteps":[null]}]', { ok: false, message: BAD_SHAPE }],
    ['[{"type":"loop","steps":[{"type":"loop","steps":[[]]}]}]', { ok: false, message: BAD_SHAPE }],
    [nestedText(MAX_SCRIPT_DEPTH), { ok: true, script: JSON.parse(nestedText(MAX_SCRIPT_DEPTH)) }],
    [nestedText(MAX_SCRIPT_DEPTH + 1), { ok: false, message: TOO_DEEP }],
    [nestedText(10000), { ok: false, message: TOO_DEEP }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseScriptSource(text), expected, text.slice(0, 80));
  const broken = parseScriptSource('[{');
  assert.equal(broken.ok, false);
  assert.match(broken.message, /JSON/);
});

test('every ready-made step and the example are scripts whose tool calls parse', () => {
  const made = [
    ...Object.values(TOOLBAR_STEPS).map(({ make }) => make()),
    ...['loop', 'if', 'wait', 'snapshot', 'capture', 'setvar', 'find_element', 'comment', 'js_exec', 'browser_js'].map(createStepByType),
    containerAddedStep(),
  ];
  const example = parseScriptSource(getScriptSourceExample());
  assert.equal(example.ok, true);
  const all = [...made, ...example.script];
  assert.equal(parseScriptSource(formatScriptSource(all)).ok, true);
  const commands = JSON.stringify(all).match(/"command":"(?:[^"\\]|\\.)+"/g).map((m) => JSON.parse(`{${m}}`).command);
  for (const command of commands) assert.doesNotThrow(() => JSON.parse(command), command);
  assert.equal(createStepByType('command'), null);
  assert.equal(createStepByType('__proto__'), null);
});
