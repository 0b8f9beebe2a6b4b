'use strict';
// What the multi-agent page draws from a script and reads from its JSON editor.
const test = require('node:test');
const assert = require('node:assert/strict');
const { stepRows } = require('../../dist/common/step_rows.js');
const { parseScriptSource, BAD_SHAPE } = require('../../dist/common/script_source.js');

const row = (step) => {
  const [first] = stepRows([step]);
  return `${first.icon} ${first.text}`;
};

test('one row per step kind, with defaults for empty fields', () => {
  const cases = [
    [{ type: 'wait', seconds: 0 }, '⏳ 等待 2秒'],
    [{ type: 'wait', seconds: 1, secondsMax: 4 }, '⏳ 等待 1~4秒'],
    [{ type: 'wait', seconds: 5, secondsMax: 4 }, '⏳ 等待 5秒'],
    [{ type: 'snapshot' }, '📸 页面快照'],
    [{ type: 'loop', times: -1 }, '🔄 循环 ∞无限次'],
    [{ type: 'loop', times: '' }, '🔄 循环 3次'],
    [{ type: 'loop', times: '${@.n}' }, '🔄 循环 ${@.n}次'],
    [{ type: 'if', condition: 'x'.repeat(50) }, `🔍 判断: ${'x'.repeat(40)}`],
    [{ type: 'setvar', scope: 'global', varName: 'g', varValue: 'v' }, '📦 🌐@@@.g = v'],
    [{ type: 'setvar', scope: 'local', varName: '', varValue: 1 }, '📦 📦@@.var = 1'],
    [{ type: 'variable', scope: 'global', varName: 'r', varValue: 'e4' }, '📦 📌@.r = e4'],
    [{ type: 'find_element' }, '🔎 查找 → @.foundRef'],
    [{ type: 'capture', scope: 'task' }, '📥 捕获 → 📌@.result'],
    [{ type: 'comment', text: '' }, '💬 注释'],
    [{ type: 'comment', text: '<b>x</b>' }, '💬 <b>x</b>'],
    [{ type: 'command', command: '{"name":"browser_click","arguments":{"target":"e4"}}' }, '⚡ click: {"target":"e4"}'],
    [{ type: 'command', command: '{"name":"browser_snapshot"}' }, '⚡ snapshot: {}'],
    [{ type: 'command', command: `{"name":"browser_type","arguments":{"text":"${'a'.repeat(80)}"}}` }, `⚡ type: ${'{"text":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'.slice(0, 50)}`],
    [{ type: 'command', command: 'not json '.repeat(10) }, `⚡ ${'not json '.repeat(10).slice(0, 60)}`],
    [{ type: 'js_exec', code: 'x' }, '⚡ '],
  ];
  for (const [step, expected] of cases) assert.equal(row(step), expected, JSON.stringify(step));
});

test('nesting: loop and branch steps one level deeper, an else row only when the false branch has steps', () => {
  const script = [
    { type: 'loop', times: 2, steps: [{ type: 'comment', text: 'in loop', async: true, status: 'done' }] },
    { type: 'if', condition: 'c', steps: [{ type: 'snapshot' }], elseSteps: [{ type: 'if', condition: 'd', steps: [], elseSteps: [] }] },
    { type: 'if', condition: 'e', steps: [], elseSteps: [] },
    null,
    { type: 'comment', text: 'last', status: 'bogus' },
  ];
  const rows = stepRows(script).map((r) => (r.isElse ? `${r.depth} else` : `${r.depth} ${r.text}${r.isAsync ? ' ⚡' : ''}${r.status ? ` [${r.status}]` : ''}`));
  assert.deepEqual(rows, [
    '0 循环 2次', '1 in loop ⚡ [done]', '0 判断: c', '1 页面快照', '1 else', '1 判断: d', '0 判断: e', '0 last',
  ]);
  const cyclic = [{ type: 'loop', steps: [] }];
  cyclic[0].steps = cyclic;
  assert.equal(stepRows(cyclic).length, 1);
});

test('the JSON editor takes an array of steps only', () => {
  const editor = { emptyIsScript: false, notArray: '必须是数组' };
  assert.deepEqual(parseScriptSource('{}', editor), { ok: false, message: '必须是数组' });
  assert.deepEqual(parseScriptSource('[{"type":"loop","steps":[1]}]', editor), { ok: false, message: BAD_SHAPE });
  assert.equal(parseScriptSource('', editor).ok, false);
  assert.deepEqual(parseScriptSource('[{"type":"wait"}]', editor), { ok: true, script: [{ type: 'wait' }] });
});
