'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { replyText } = require('./mcp_fixtures.js');
const { evaluateReply, newStores, textReply, trialStep } = require('./run_support.js');
const { abortableSleep } = require('../../dist/common/run_control.js');
const { copyStores, createTrialTags } = require('../../dist/common/step_trials.js');
const { initTrialRuns } = require('../../dist/agent/trial_runs.js');

test('trial texts of each kind, and what a trial needs first', async () => {
  const respond = (name) => (name === 'browser_snapshot' ? replyText('03-browser_snapshot.json') : replyText('04-browser_evaluate_title.json'));
  // [label, step, text (string or regexp), failed]
  const cases = [
    ['snapshot', { type: 'snapshot' }, replyText('03-browser_snapshot.json'), false],
    ['browser code', { type: 'browser_js', code: '  return 1;  ' }, /^✅ 执行完成\n\n返回结果:\n\{\n {2}"content"/, false],
    ['browser code missing', { type: 'browser_js', code: ' ' }, '❌ 请先输入浏览器JS代码', true],
    ['page code missing', { type: 'js_exec', code: '' }, '❌ 请先输入JS代码', true],
    ['capture missing', { type: 'capture', command: '' }, '❌ 请先填写执行命令', true],
    ['page code error', { type: 'js_exec', code: 'throw new Error("bad")' }, /^❌ 执行错误: bad\nError: bad\n/, true],
    ['page code syntax error', { type: 'js_exec', code: 'let = ;' }, /^❌ 执行错误: /, true],
    ['unknown kind', { type: 'loop' }, '❌ 不能测试的步骤类型: loop', true],
  ];
  for (const [label, step, text, failed] of cases) {
    const trial = await trialStep(step, { respond });
    if (typeof text === 'string') assert.equal(trial.text, text, label);
    else assert.match(trial.text, text, label);
    assert.equal(trial.failed, failed, label);
  }
  const code = await trialStep({ type: 'browser_js', code: ' x = "${@.a}"; ' }, { respond, stores: newStores({ task: { a: 'A' } }) });
  assert.equal(JSON.parse(code.calls[0].text).arguments.function, '(function(){x = "A";\n})()');
  assert.deepEqual(code.progress, ['执行中...']);
});

test('page code trial: the change report and values JSON cannot write', async () => {
  const stores = newStores({ global: { keep: 1, obj: { a: 1 } }, task: { old: 'x' } });
  const storeCopies = copyStores(stores);
  stores.global.obj.a = 2; // a change inside an object held already does not show
  const code = [
    'globalVars.g = 5n; localVars.l = "new";',
    'scriptVars.old = "y"; scriptVars["r.__ref"] = "e1"; scriptVars.a = 1;',
    'const cyclic = { name: "c" }; cyclic.self = cyclic;',
    'return cyclic;',
  ].join('\n');
  const trial = await trialStep({ type: 'js_exec', code }, { stores, storeCopies });
  assert.equal(trial.failed, false);
  const [first, ...rest] = trial.text.split('\n');
  assert.match(first, /^✅ 执行成功 \(\d+ms\)$/);
  assert.deepEqual(rest, [
    '🌐 全局变量变化:', '  g: (新增) → 5',
    '📦 局部变量变化:', '  l: (新增) → "new"',
    '📌 任务变量变化:', '  old: "x" → "y"', '  a: (新增) → 1',
    '', '返回值:', '{"name":"c","self":"[Circular]"}',
  ]);
});

test('setvar trial: old and new values as JSON', async () => {
  const stores = newStores({ global: { n: 7n, name: 'a"b' } });
  const trial = await trialStep({ type: 'setvar', varName: '@@@.n', varValue: '${name}!', scope: 'global' }, { stores });
  assert.equal(trial.text, '✅ 变量已设置\n作用域: 🌐 全局\n变量名: n\n旧值: 7\n新值: "a\\"b!"');
  assert.equal(stores.global.n, 'a"b!');
});

test('trial tags: only the newest trial shows its result', async () => {
  const tags = createTrialTags();
  const shown = [];
  const trial = async (ms, text) => {
    const tag = tags.next();
    await new Promise((resolve) => setTimeout(resolve, ms));
    if (tags.isNewest(tag)) shown.push(text);
  };
  await Promise.all([trial(30, 'slow first'), trial(1, 'fast second')]);
  assert.deepEqual(shown, ['fast second']);
});

test('wait trial: seconds that give no number or 0 wait 2 s', async () => {
  // [seconds, upper bound, pause in ms, end text]
  const cases = [
    ['0', '', 2000, '✅ 等待完成 (2.0秒)'],
    [0, undefined, 2000, '✅ 等待完成 (2.0秒)'],
    ['', '', 2000, '✅ 等待完成 (2.0秒)'],
    ['abc', '', 2000, '✅ 等待完成 (2.0秒)'],
    ['1.5', '', 1500, '✅ 等待完成 (1.5秒)'],
    ['0', '3', 2000, '✅ 等待完成 (2.0秒)'],
  ];
  for (const [seconds, secondsMax, ms, text] of cases) {
    const trial = await trialStep({ type: 'wait', seconds, secondsMax });
    assert.deepEqual([trial.pauses, trial.text], [[ms], text], `${seconds}~${secondsMax}`);
  }
});

test('condition trial: a reference without a value stays as typed, values stay text', async () => {
  const stores = newStores({ task: { a: "it's" } });
  const trial = await trialStep({ type: 'if', condition: "'${missing}' === '${a}'" }, { stores, respond: () => evaluateReply('false') });
  assert.equal(trial.calls[0].args.function, "'${missing}' === 'it\\'s'");
});

test('a trial whose dialog closes is over at once: it waits, sends and stores nothing more', async () => {
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const never = () => new Promise(() => {});
  const capture = { type: 'capture', varName: 'v', command: JSON.stringify({ name: 'browser_evaluate', arguments: { function: '() => 1' } }) };
  const snapshot = textReply('### Snapshot\n```yaml\n- button "OK" [ref=e1] [box=0,0,10,10]\n```');
  // [label, step, the page's answer to each call, when the dialog closes (ms)]
  const cases = [
    ['a wait of up to an hour', { type: 'wait', seconds: 1000, secondsMax: 3600 }, never, 20],
    ['page code that never settles', { type: 'js_exec', code: 'await new Promise(() => {});' }, never, 20],
    ['a capture whose call never answers', capture, never, 20],
    ['a capture answered just after the close', capture, () => later(40).then(() => evaluateReply('"secret"')), 20],
    ['an element search closed after its first call', { type: 'find_element', filters: { role: 'button', id: 'go' }, varName: 'v' },
      (name) => later(40).then(() => (name === 'browser_snapshot' ? snapshot : evaluateReply(JSON.stringify({ matches: [], dropped: [] })))), 20],
  ];
  for (const [label, step, respond, closeAt] of cases) {
    let closed = false;
    setTimeout(() => {
      closed = true;
    }, closeAt);
    const trial = await Promise.race([trialStep(step, { respond, sleep: abortableSleep, dismissed: () => closed }), later(closeAt + 1000)]);
    assert.ok(trial, `${label}: still going 1 s after the close`);
    await later(80);
    assert.deepEqual([trial.calls.length <= 1, trial.stores.task], [true, {}], label);
  }
});

test('a newer trial in the same dialog ends the older one: it calls, stores and shows nothing more', async () => {
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const capture = (fn) => ({ type: 'capture', varName: 'price', command: JSON.stringify({ name: 'browser_evaluate', arguments: { function: fn } }) });
  const code = (value) => ({ type: 'js_exec', code: `await gate; scriptVars.price = "${value}"; await agent_run("after_${value}");` });
  // [label, older step, newer step, when the older one's call is answered: 'late' (after the newer's) or 'never']
  const cases = [
    ['a capture answered after the newer one', capture('() => oldPrice'), capture('() => newPrice'), 'late'],
    ['a capture never answered', capture('() => oldPrice'), capture('() => newPrice'), 'never'],
    ['page code going on after the newer one', code('OLD'), code('NEW'), 'late'],
  ];
  const agentRun = globalThis.window;
  try {
    for (const [label, olderStep, newerStep, answered] of cases) {
      const calls = [];
      const held = [];
      const call = (command, args) => new Promise((resolve) => {
        calls.push(args?.command ?? command);
        held.push(resolve);
      });
      globalThis.window = { agent_run: call };
      let open;
      globalThis.gate = new Promise((resolve) => { open = resolve; });
      const state = { mcpRunning: true, scriptVariables: {}, localVariables: {}, globalVariables: {} };
      const page = { state, setStatus() {}, invoke: call };
      initTrialRuns(page);
      const shown = [];
      const dialog = { step: null, showResult: (text) => shown.push(text), button: { isConnected: true } };
      const older = page.testStepFromDialog({ ...dialog, step: olderStep });
      await later(0);
      const newer = page.testStepFromDialog({ ...dialog, step: newerStep });
      await later(0);
      open();
      await later(0);
      if (olderStep.type === 'capture') {
        held[1](evaluateReply('"NEW"'));
        if (answered === 'late') held[0](evaluateReply('"OLD"'));
      } else {
        held.forEach((resolve) => resolve('ok'));
      }
      const over = await Promise.race([Promise.all([older, newer]).then(() => true), later(1000)]);
      assert.ok(over, `${label}: a trial still going 1 s later`);
      await later(150);
      assert.equal(state.scriptVariables.price, 'NEW', label);
      assert.ok(!calls.includes('after_OLD'), `${label}: ${calls}`);
      assert.ok(!shown.some((text) => text.includes('OLD')), `${label}: ${shown}`);
    }
  } finally {
    globalThis.window = agentRun;
    delete globalThis.gate;
  }
});
