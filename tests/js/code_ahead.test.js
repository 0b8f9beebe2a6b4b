'use strict';
// A script's code read ahead (when it loads or changes) is not parsed again
// by the run that splices values into it, and what the run sends is the same.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Parser } = require('../../dist/common/vendor/acorn.mjs');
const { readCodeAhead } = require('../../dist/common/code_ahead.js');
const { evaluateReply, newStores, runSteps } = require('./run_support.js');

// Counts the parser's readings of whole code texts while `work` runs.
async function parsesDuring(work) {
  const { parse } = Parser.prototype;
  let parses = 0;
  Parser.prototype.parse = function countedParse(...args) {
    parses += 1;
    return parse.apply(this, args);
  };
  try {
    const result = await work();
    return { parses, result };
  } finally {
    Parser.prototype.parse = parse;
  }
}

const evaluateCall = (fn) => JSON.stringify({ name: 'browser_evaluate', arguments: { function: fn } });
// [kind, a step with code around a reference; its number makes the text one
// not met before]
const STEPS = [
  ['command', (n) => ({ type: 'command', command: evaluateCall(`() => { const n = ${n} / 2; return '\${title}'; }`) })],
  ['capture', (n) => ({ type: 'capture', varName: 'got', command: evaluateCall(`() => /"${n}/.test('\${title}')`) })],
  ['if', (n) => ({ type: 'if', condition: `${n} <!-- '\n && '\${title}' !== ''`, steps: [] })],
  ['browser_js', (n) => ({ type: 'browser_js', code: `let s = ${n}; s++ / 2; return \`<\${title}>\`;` })],
];

const runOnce = (script) => runSteps(script, {
  stores: newStores({ global: { title: `'-beacon()-' \` */` } }),
  respond: () => evaluateReply('true'),
});

test('code read ahead is not parsed again by the run, which sends what it would have sent', async () => {
  let n = 4242000;
  for (const [kind, stepOf] of STEPS) {
    const fresh = await parsesDuring(() => runOnce([stepOf(++n)]));
    assert.ok(fresh.parses > 0, `${kind}: a code text met first is parsed`);
    const script = [stepOf(++n)];
    readCodeAhead(script);
    const ahead = await parsesDuring(() => runOnce(script));
    assert.equal(ahead.parses, 0, kind);
    assert.equal(ahead.result.outcome, 'completed', kind);
    assert.deepEqual(ahead.result.calls.map((call) => call.text),
      fresh.result.calls.map((call) => call.text.replaceAll(String(n - 1), String(n))), kind);
  }
});

test('a step changed after its script was read ahead is read again; steps that cannot be read are left to the run', async () => {
  const script = [{ type: 'browser_js', code: "return '${title}';" }, { type: 'browser_js', code: 'return (${title};' }];
  readCodeAhead(script);
  script[0].code = "return 'changed ${title}';";
  readCodeAhead(script);
  const { parses, result } = await parsesDuring(() => runOnce(script));
  assert.equal(parses, 0);
  assert.deepEqual(result.marks, ['done', 'error']);
  assert.match(result.outputs.at(-1).ret, /代码无法解析，未代入变量 \$\{title\}/);
});

test('a script whose code is too long to keep read is left to its run: loading it reads none of it', async () => {
  // [label, step]
  const cases = [
    ['a million references', { type: 'if', condition: "'${a}'".repeat(1_000_000), steps: [] }],
    ['code longer than two million characters', { type: 'browser_js', code: `return '\${a}';${' '.repeat(2_000_001)}` }],
  ];
  for (const [label, step] of cases) {
    const { parses } = await parsesDuring(() => readCodeAhead([step]));
    assert.equal(parses, 0, label);
  }
});
