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

// The multi-agent page's run options, against the same runner as the other page.
const { MULTI_AGENT_RUN_OPTIONS } = require('../../dist/common/script_runner.js');
const { newStores, runSteps } = require('./run_support.js');
const { fakePage } = require('./fake_page.js');

test('loop counts: times 0 or missing runs once, timesMax is not read', async () => {
  // [step fields, iterations, sent text]
  const cases = [
    [{ times: 0, timesMax: 4 }, 1, '🔄 循环 1 次'],
    [{ times: 2, timesMax: 5 }, 2, '🔄 循环 2 次'],
    [{ timesMax: 3 }, 1, '🔄 循环 1 次'],
    [{ times: 3, timesMax: '${@.big}' }, 3, '🔄 循环 3 次'],
  ];
  for (const [fields, iterations, sent] of cases) {
    const steps = [{ type: 'loop', ...fields, steps: [{ type: 'comment', text: 'x' }] }];
    const run = await runSteps(steps, { options: MULTI_AGENT_RUN_OPTIONS, random: () => 0.999, stores: newStores({ task: { big: '9' } }) });
    const label = JSON.stringify(fields);
    assert.equal(run.outputs.filter((o) => o.send === '💬 注释').length, iterations, label);
    assert.equal(run.outputs[0].send, sent, label);
    assert.equal(run.outputs.at(-1).ret, `✅ 循环完成（共 ${iterations} 次）`, label);
  }
});

test('element search texts: one line naming the variable', async () => {
  const page = [
    { tag: 'INPUT', type: 'text', id: 'kw', role: 'textbox', ref: 'e2', box: [8, 10, 100, 20] },
    { tag: 'DIV', className: 'ghost' },
  ];
  // [filters, variable, output entry, mark]
  const cases = [
    [{ role: 'textbox' }, '@.inp', { send: '🔎 查找 → @.inp', ret: '✅ 找到 ref=e2 (1个候选)', isError: false }, 'done'],
    [{ className: 'ghost' }, 'g', { send: '🔎 查找 → @.g', ret: '✅ 找到 CSS选择器=.ghost (1个候选)', isError: false }, 'done'],
    [{ role: 'combobox' }, '', { send: '🔎 查找 → @.foundRef', ret: '❌ 未找到匹配元素', isError: true }, 'error'],
  ];
  for (const [filters, varName, entry, mark] of cases) {
    const run = await runSteps([{ type: 'find_element', filters, varName }], { options: MULTI_AGENT_RUN_OPTIONS, respond: fakePage(page).respond });
    assert.deepEqual(run.outputs, [entry], JSON.stringify(filters));
    assert.equal(run.marks[0], mark, JSON.stringify(filters));
  }
  const failed = await runSteps([{ type: 'find_element', filters: {} }], {
    options: MULTI_AGENT_RUN_OPTIONS, respond: () => { throw '实例 task_1 未注册'; },
  });
  assert.deepEqual(failed.outputs, [{ send: '🔎 查找元素', ret: '❌ 实例 task_1 未注册', isError: true }]);
});

test('the variables panel lists the user\'s variables, not an element search\'s side entries', () => {
  const { userEntries } = require('../../dist/common/variables.js');
  const store = {
    inp: 'e2', 'inp.__type': 'target', 'inp.__ref': 'e2',
    box: '.ghost', 'box.__type': 'target', 'box.__target': '.ghost',
    // Set by a step, not by a search: shown.
    'own.__ref': 'x', n: 3,
  };
  assert.deepEqual(userEntries(store), [['inp', 'e2'], ['box', '.ghost'], ['own.__ref', 'x'], ['n', 3]]);
  assert.deepEqual(userEntries(undefined), []);
});
