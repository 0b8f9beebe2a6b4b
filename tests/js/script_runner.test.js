'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { replyText } = require('./mcp_fixtures.js');
const { evaluateReply, errorReply, textReply, newStores, runSteps, trialStep } = require('./run_support.js');
const { createRunControl, MULTI_AGENT_RUN_OPTIONS } = require('../../dist/common/script_runner.js');

const comment = (text) => ({ type: 'comment', text });
const command = (name, args = {}) => ({ type: 'command', command: JSON.stringify({ name, arguments: args }) });
const evaluate = (fn) => command('browser_evaluate', { function: fn });
const rejectWith = (text) => () => { throw text; };

test('tool outcomes fail their step; a failed top-level step ends the walk', async () => {
  // [label, respond, mark of the command step, its output's return (regexp)]
  const cases = [
    ['success', () => replyText('14-browser_click.json'), 'done', /^\{/],
    ['isError reply', () => replyText('18-browser_click_badref.json'), 'error', /^❌ ### Error\nError: Ref e999 not found/],
    ['thrown page code', () => replyText('07-browser_evaluate_throw.json'), 'error', /^❌ ### Error\nError: boom/],
    ['unknown tool', () => replyText('34-unknown_tool.json'), 'error', /^❌ .*Tool "browser_no_such_tool" not found/s],
    ['rejected call', rejectWith('MCP服务器未运行'), 'error', /^❌ MCP服务器未运行$/],
  ];
  for (const [label, respond, mark, ret] of cases) {
    const steps = [command('browser_click', { ref: 'e999' }), comment('after')];
    const run = await runSteps(steps, { respond });
    assert.equal(run.outcome, 'completed', label);
    assert.deepEqual(run.marks, [mark, mark === 'done' ? 'done' : ''], label);
    const entry = run.outputs[0];
    assert.equal(entry.send, '⚡ click\n{"name":"browser_click","arguments":{"target":"e999"}}', label);
    assert.match(entry.ret, ret, label);
    assert.equal(entry.isError, mark === 'error', label);
    assert.deepEqual(run.history, ['{"name":"browser_click","arguments":{"target":"e999"}}'], label);
    assert.equal(run.statuses.at(-1), '脚本执行完成', label);
  }
});

test('a failure inside a loop or branch fails its container and ends the walk', async () => {
  const respond = () => replyText('18-browser_click_badref.json');
  const steps = [
    { type: 'loop', times: 3, steps: [comment('a'), command('browser_click', { target: 'e9' }), comment('b')] },
    comment('never'),
  ];
  const run = await runSteps(steps, { respond });
  assert.deepEqual(run.marks, [['error', ['done', 'error', '']], '']);
  assert.deepEqual(run.outputs.at(-1), { send: '🔄 循环 3 次', ret: '❌ 循环执行失败: 循环内步骤执行失败', isError: true });
});

test('steps without a command text end in error and the run still ends', async () => {
  for (const step of [{ type: 'command' }, { type: 'command', command: '  ' }, { type: 'mystery' }, { type: 'command', command: 5 }]) {
    const run = await runSteps([step, comment('x')]);
    assert.deepEqual(run.marks, ['error', ''], JSON.stringify(step));
    assert.equal(run.outputs[0].ret, '❌ 步骤没有命令文本');
    assert.deepEqual(run.calls, []);
    assert.equal(run.outcome, 'completed');
  }
});

// Condition replies: measured evaluate replies (the echoed code may say
// "true"), replies without a Result section, failures.
const CONDITION_CASES = [
  ['boolean true', () => evaluateReply('true'), true],
  ['text "true"', () => evaluateReply('"true"'), true],
  ['boolean false', () => evaluateReply('false', '() => "true"'), false],
  ['text "false"', () => evaluateReply('"false"', '() => { return "true" }'), false],
  ['"true" only in the echoed code', () => evaluateReply('0', 'x === "true"'), false],
  ['undefined result', () => replyText('06-browser_evaluate_undefined.json'), false],
  ['no Result section, quoted true', () => textReply('value: "true"'), true],
  ['no Result section, the word', () => textReply(' true\n'), true],
  ['no Result section, other', () => textReply('false'), false],
  ['not JSON', () => 'plain words "true"', false],
  ['isError', () => replyText('07-browser_evaluate_throw.json'), 'fail'],
  ['rejected', rejectWith('工具调用超时'), 'fail'],
];

test('if: the verdict comes from the Result section; a failed condition runs neither branch', async () => {
  for (const [label, respond, verdict] of CONDITION_CASES) {
    const steps = [{ type: 'if', condition: 'document.title === "x"', steps: [comment('yes')], elseSteps: [comment('no')] }];
    const run = await runSteps(steps, { respond });
    const expected = [verdict === 'fail' ? ['error', [''], ['']] : ['done', [verdict ? 'done' : ''], [verdict ? '' : 'done']]];
    assert.deepEqual(run.marks, expected, label);
    assert.deepEqual(JSON.parse(run.calls[0].text), { name: 'browser_evaluate', arguments: { function: 'document.title === "x"' } });
    if (verdict === 'fail') {
      assert.equal(run.outputs.at(-1).send, '🔍 判断执行', label);
      assert.equal(run.outputs.at(-1).isError, true, label);
    } else {
      assert.match(run.outputs[0].ret, verdict ? /→ 条件结果: ✅ true → 执行if分支$/ : /→ 条件结果: ❌ false → 执行else分支$/, label);
      assert.equal(run.statuses.includes(`条件结果: ${verdict}`), true, label);
    }
  }
});

test('if: the trial gives the run\'s verdict', async () => {
  for (const [label, respond, verdict] of CONDITION_CASES) {
    const trial = await trialStep({ type: 'if', condition: 'document.title === "x"' }, { respond });
    if (verdict === 'fail') {
      assert.equal(trial.failed, true, label);
      assert.match(trial.text, /^❌ 错误: /, label);
    } else {
      assert.match(trial.text, verdict ? /^✅ 条件为真 \(true\)\n返回值: / : /^❌ 条件为假 \(false\)\n返回值: /, label);
    }
  }
  const empty = await trialStep({ type: 'if', condition: '  ' });
  assert.deepEqual([empty.text, empty.calls.length], ['❌ 请先填写条件表达式', 0]);
});

test('if: references splice into the condition, are reported, and the input boxes are read', async () => {
  const stores = newStores({ task: { who: 'say "hi"' }, global: { n: 5 } });
  const respond = (name, args) => (args.function.includes('querySelectorAll') ? evaluateReply('"kw:[abc]"') : evaluateReply('true'));
  const steps = [{ type: 'if', condition: '${who}.length > ${@@@.n} && ${missing}', steps: [], elseSteps: [] }];
  const run = await runSteps(steps, { respond, stores });
  assert.deepEqual(run.outputs.slice(0, 2).map(({ send, ret }) => [send, ret]), [
    ['📊 变量值', '${who} = "say "hi"", ${@@@.n} = "5", ${missing} = (未定义)'],
    ['🌐 浏览器端输入框值', 'kw:[abc]'],
  ]);
  assert.equal(JSON.parse(run.calls[1].text).arguments.function, '"say \\"hi\\"".length > 5 && undefined');
});

// Capture replies: [label, respond, stored value (undefined: nothing stored)].
const CAPTURE_CASES = [
  ['recorded title', () => replyText('04-browser_evaluate_title.json'), 'Probe Page'],
  ['JSON text decoded', () => evaluateReply(JSON.stringify('say "hi"\n\\')), 'say "hi"\n\\'],
  ['number', () => evaluateReply('42'), '42'],
  ['object', () => replyText('05-browser_evaluate_object.json'), '{"a":1,"b":[1,2],"s":"x\\ny"}'],
  ['undefined', () => replyText('06-browser_evaluate_undefined.json'), ''],
  ['no Result section: between the quotes', () => textReply('Title: "A "quoted" name" end'), 'A "quoted" name'],
  ['no Result section, no quotes', () => replyText('02-browser_navigate.json'), null],
  ['isError', () => replyText('07-browser_evaluate_throw.json'), undefined],
  ['rejected', rejectWith('MCP进程已关闭'), undefined],
];

test('capture: the value from the Result section; a failed capture stores nothing', async () => {
  for (const [label, respond, value] of CAPTURE_CASES) {
    const step = { type: 'capture', varName: '@@.title', scope: 'global', command: '{"name":"browser_evaluate","arguments":{"function":"() => document.title"}}' };
    const run = await runSteps([step], { respond });
    const trial = await trialStep(step, { respond });
    for (const [what, stores] of [['run', run.stores], ['trial', trial.stores]]) {
      if (value === undefined) assert.equal(Object.hasOwn(stores.global, 'title'), false, `${label} (${what})`);
      else if (value !== null) assert.equal(stores.global.title, value, `${label} (${what})`);
      assert.deepEqual(Object.keys(stores.local), [], `${label} (${what})`);
    }
    assert.equal(run.stores.global.title, trial.stores.global.title, label);
    assert.equal(run.marks[0], value === undefined ? 'error' : 'done', label);
    assert.equal(trial.failed, value === undefined, label);
    if (value !== undefined) {
      assert.equal(run.outputs[0].send, '📥 捕获 → 🌐全局@@@.title', label);
      assert.match(trial.text, /^✅ 捕获成功\n变量: @@@\.title\n值: /, label);
    } else {
      assert.deepEqual([run.outputs[0].send, run.outputs[0].isError], ['📥 捕获 title', true], label);
    }
  }
});

test('capture and setvar resolve references in a run as in a trial', async () => {
  const init = { task: { sel: '#kw', a: '1', 'b.__target': 'x' }, local: { q: 'a"b' } };
  const capture = { type: 'capture', varName: 'v', command: '{"name":"browser_evaluate","arguments":{"function":"() => 1","target":"${sel}","x":"${@@.q}","y":"${nope}"}}' };
  const run = await runSteps([capture], { stores: newStores(init), respond: () => evaluateReply('1') });
  const trial = await trialStep(capture, { stores: newStores(init), respond: () => evaluateReply('1') });
  assert.equal(run.calls[0].text, trial.calls[0].text);
  assert.deepEqual(JSON.parse(run.calls[0].text).arguments, { function: '() => 1', target: '#kw', x: 'a"b', y: '${nope}' });

  const setvar = { type: 'setvar', varName: '@.out', scope: 'local', varValue: '${a}-x ${b.target} ${nope}' };
  const ran = await runSteps([setvar], { stores: newStores(init) });
  const tried = await trialStep(setvar, { stores: newStores(init) });
  assert.equal(ran.stores.local.out, '1-x x ${nope}');
  assert.equal(tried.stores.local.out, ran.stores.local.out);
  assert.deepEqual(ran.outputs[0], { send: '📦 设置变量 → 📦局部@@.out', ret: '@@.out = 1-x x ${nope}', isError: false });
  assert.equal(tried.text, '✅ 变量已设置\n作用域: 📦 局部\n变量名: out\n新值: "1-x x ${nope}"');
});

test('a command goes out with the values its references have at its turn, whatever changed during the call before it', async () => {
  // The answer to each "() => 'tick'" call changes x once the call is out.
  const ticking = (stores) => {
    let n = 0;
    return async (name, args) => {
      await null;
      if (args.function === "() => 'tick'") stores.task.x = `v${++n}`;
      return evaluateReply('1');
    };
  };
  const then = evaluate("() => '${x}'");
  // [label, steps]
  const cases = [
    ['top level, run twice', [evaluate("() => 'tick'"), then, evaluate("() => 'tick'"), then]],
    ['in a loop', [{ type: 'loop', times: 2, steps: [evaluate("() => 'tick'"), then] }]],
  ];
  for (const [label, steps] of cases) {
    const stores = newStores({ task: { x: 'v0' } });
    const run = await runSteps(steps, { stores, respond: ticking(stores) });
    const sent = run.calls.map(({ args }) => args.function).filter((fn) => fn !== "() => 'tick'");
    assert.deepEqual(sent, ["() => 'v1'", "() => 'v2'"], label);
  }
});

test('an edit while a step runs: the walk goes on after that step, wherever it now stands', async () => {
  const click = (name) => command('browser_click', { element: name, ref: 'e1' });
  const moved = (list, from, to) => list.splice(to, 0, ...list.splice(from, 1));
  // [label, edit of the list that holds "submit" while it runs, clicks sent]
  const cases = [
    ['a step added above', (list) => list.unshift(comment('new')), 'login submit confirm logout'],
    ['the step above deleted', (list) => list.splice(0, 1), 'login submit confirm logout'],
    ['the running step deleted', (list) => list.splice(1, 1), 'login submit confirm logout'],
    ['the running step replaced by its edited copy', (list) => { list[1] = { ...list[1] }; }, 'login submit confirm logout'],
    ['the running step moved below the next', (list) => moved(list, 1, 2), 'login submit logout'],
    ['a step added below', (list) => list.splice(2, 0, click('check')), 'login submit check confirm logout'],
    ['the running step moved to the top', (list) => moved(list, 1, 0), 'login submit confirm logout'],
    ['a step that ran moved below the running step', (list) => moved(list, 0, 1), 'login submit confirm logout'],
  ];
  for (const nested of [false, true]) {
    for (const [label, edit, clicks] of cases) {
      const list = ['login', 'submit', 'confirm', 'logout'].map(click);
      const steps = nested ? [{ type: 'loop', times: 1, steps: list }] : list;
      const sent = [];
      const run = await runSteps(steps, {
        respond: (name, args) => {
          sent.push(args.element);
          if (sent.length === 2) edit(list);
          if (sent.length > 9) throw new Error('the walk goes round');
          return textReply('ok');
        },
      });
      assert.equal(run.outcome, 'completed', label);
      assert.equal(sent.join(' '), clicks, `${label}${nested ? ', in a loop' : ''}`);
    }
  }
});

test('variable names: a typed scope prefix is dropped, an empty name stores nothing', async () => {
  const cases = [
    [{ type: 'setvar', varName: '@@@.g', varValue: 'v', scope: 'task' }, { task: { g: 'v' } }],
    [{ type: 'setvar', varName: ' @. ', varValue: 'v' }, {}],
    [{ type: 'setvar', varName: '', varValue: 'v', scope: 'global' }, {}],
    [{ type: 'variable', varName: 'btn', varValue: 'e5', scope: 'global' }, { task: { btn: 'e5' } }],
    [{ type: 'capture', varName: '@.', command: '{"name":"browser_evaluate","arguments":{"function":"1"}}' }, { task: { result: '1' } }],
  ];
  for (const [step, expected] of cases) {
    const run = await runSteps([step], { respond: () => evaluateReply('1') });
    assert.deepEqual(run.stores, newStores(expected), JSON.stringify(step));
    assert.equal(run.marks[0], 'done');
  }
  const trial = await trialStep({ type: 'setvar', varName: '@@.', varValue: 'v', scope: 'local' });
  assert.deepEqual([trial.text, trial.failed, trial.stores.local], ['❌ 请先输入变量名', true, {}]);
});

test('loop counts and waits with references and random ranges', async () => {
  const stores = () => newStores({ task: { n: '2', s: '1.5', big: '4' } });
  // [label, step, random, iterations or pause in ms, sent text]
  const loops = [
    ['fixed', { times: 2 }, 0, 2, '🔄 循环 2 次'],
    ['missing', {}, 0, 3, '🔄 循环 3 次'],
    ['reference', { times: '${n}' }, 0, 2, '🔄 循环 2 次'],
    ['fraction', { times: '2.5' }, 0, 3, '🔄 循环 2.5 次'],
    ['zero', { times: 0 }, 0, 0, '🔄 循环 0 次'],
    ['random low', { times: 2, timesMax: '${big}' }, 0, 2, '🔄 循环 2~4 次（随机: 2）'],
    ['random high', { times: 2, timesMax: 5 }, 0.999, 5, '🔄 循环 2~5 次（随机: 5）'],
    ['max not above', { times: 3, timesMax: 2 }, 0.9, 3, '🔄 循环 3 次'],
    ['unresolved', { times: '${none}' }, 0, 3, '🔄 循环 3 次'],
  ];
  for (const [label, fields, r, iterations, sent] of loops) {
    const run = await runSteps([{ type: 'loop', ...fields, steps: [comment('x')] }], { stores: stores(), random: () => r });
    assert.equal(run.outputs.filter((o) => o.send === '💬 注释').length, iterations, label);
    assert.equal(run.outputs[0].send, sent, label);
    assert.equal(run.outputs.at(-1).ret, `✅ 循环完成（共 ${iterations} 次）`, label);
  }
  const waits = [
    ['reference', { seconds: '${s}' }, 0, 1500, '⏳ 等待 1.5秒', '✅ 等待完成 (1.5秒)'],
    ['missing', {}, 0, 2000, '⏳ 等待 2秒', '✅ 等待完成 (2秒)'],
    ['random', { seconds: 2, secondsMax: '3' }, 0.44, 2400, '⏳ 等待 2~3秒 (随机: 2.4秒)', '✅ 等待完成 (2.4秒)'],
    ['digits with text', { seconds: '1秒' }, 0, 1000, '⏳ 等待 1秒', '✅ 等待完成 (1秒)'],
  ];
  for (const [label, fields, r, ms, sent, ret] of waits) {
    const run = await runSteps([{ type: 'wait', ...fields }], { stores: stores(), random: () => r });
    assert.deepEqual(run.pauses, [ms], label);
    assert.deepEqual(run.outputs, [{ send: sent, ret, isError: false }], label);
    const trial = await trialStep({ type: 'wait', ...fields }, { stores: stores(), random: () => r });
    assert.deepEqual(trial.pauses, [ms], `${label} (trial)`);
    assert.equal(trial.text, `✅ 等待完成 (${(ms / 1000).toFixed(1)}秒)`, `${label} (trial)`);
  }
});

test('the multi-agent options: loop and wait counts, texts, nested async held', async () => {
  const run = await runSteps([
    { type: 'loop', times: 0, steps: [comment('${x}')] },
    { type: 'wait', seconds: 0 },
    { type: 'loop', times: 2, steps: [{ ...comment('a'), async: true }, comment('b')] },
  ], { options: MULTI_AGENT_RUN_OPTIONS, stores: newStores({ task: { x: 'X' } }) });
  assert.deepEqual(run.outputs.filter((o) => o.send === '💬 注释').map((o) => o.ret), ['${x}', 'a', 'b', 'a', 'b']);
  assert.deepEqual(run.pauses.filter((ms) => ms !== 50), [2000]);
  assert.equal(run.statuses.includes('执行循环 - 1次...'), true);
  assert.equal(run.statuses.includes('⚡ 异步执行 [1/2]...'), true);
});

const later = (ms, value) => new Promise((resolve) => setTimeout(() => resolve(value), ms));

test('stop: endless loops yield and stop, long pauses end, async steps end first', async () => {
  const { abortableSleep } = require('../../dist/common/script_runner.js');
  const cases = [
    ['endless loop of comments', [{ type: 'loop', times: -1, steps: [comment('tick')] }]],
    ['endless loop, text -1, no body', [{ type: 'loop', times: '-1' }]],
    ['60 s wait', [{ type: 'wait', seconds: 60 }, comment('never')]],
    ['loop holding an async evaluate', [{ type: 'loop', times: -1, steps: [{ ...evaluate('() => 1'), async: true }, comment('c')] }]],
    ['async top-level loop', [{ type: 'loop', times: -1, async: true, steps: [comment('x')] }, { type: 'loop', times: -1 }]],
  ];
  for (const [label, steps] of cases) {
    const control = createRunControl();
    let inFlight = 0;
    let most = 0;
    const respond = async () => {
      most = Math.max(most, ++inFlight);
      await later(5);
      inFlight--;
      return evaluateReply('1');
    };
    // The stop arrives as a page event would: from a timer, which only fires
    // when the run hands the thread back.
    setTimeout(() => control.stop(), 30);
    const run = await runSteps(steps, { control, respond, sleep: abortableSleep });
    const calls = run.calls.length;
    await later(30);
    assert.equal(run.outcome, 'stopped', label);
    assert.equal(run.statuses.at(-1), '脚本已停止', label);
    assert.equal(inFlight, 0, `${label}: calls under way when the run ended`);
    assert.ok(most <= 1, `${label}: one async step ran twice at once`);
    assert.equal(run.calls.length, calls, `${label}: a call after the end`);
    assert.deepEqual(run.afterEnd, [], label);
    if (label === '60 s wait') assert.deepEqual(run.marks, ['stopped', ''], label);
  }
});

test('async steps: started with a pause after them, awaited at any depth before the end', async () => {
  const order = [];
  const respond = async (name, args) => {
    await later(20);
    order.push(args.function);
    return evaluateReply('1');
  };
  const steps = [
    { ...evaluate('top'), async: true },
    { type: 'loop', times: 2, steps: [{ ...evaluate('nested'), async: true }] },
    comment('last'),
  ];
  const run = await runSteps(steps, { respond, sinks: {} });
  assert.deepEqual(run.pauses, [50]);
  assert.deepEqual(order.sort(), ['nested', 'nested', 'top']);
  assert.deepEqual(run.marks, ['done', ['done', ['done']], 'done']);
  assert.deepEqual(run.statuses.slice(-2), ['等待异步任务完成...', '脚本执行完成']);
  assert.equal(run.statuses.includes('⚡ 异步执行 [1/3]...'), true);
  // An async step's own status texts are not written.
  assert.equal(run.statuses.some((s) => s.startsWith('执行脚本命令')), false);
});

test('stop is checked before every step at every depth', async () => {
  const control = createRunControl();
  const steps = [{
    type: 'if', condition: 'true', elseSteps: [],
    steps: [{ type: 'js_exec', code: 'stop()' }, comment('not run')],
  }, comment('not run either')];
  const run = await runSteps(steps, {
    control, respond: () => evaluateReply('true'), runCode: async () => control.stop(),
  });
  // The code step was under way when the stop came.
  assert.deepEqual(run.marks, [['done', ['stopped', ''], []], '']);
  assert.equal(run.outcome, 'stopped');
});
