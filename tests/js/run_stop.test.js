'use strict';
// Stopping a run whatever it waits on, and pauses longer than a timer holds.
const test = require('node:test');
const assert = require('node:assert/strict');
const { evaluateReply, fakeClock, runSteps, textReply } = require('./run_support.js');
const { MULTI_AGENT_RUN_OPTIONS, abortableSleep, createRunControl } = require('../../dist/common/script_runner.js');
const { MAX_TIMER_MS } = require('../../dist/common/run_control.js');

const comment = (text) => ({ type: 'comment', text });
const command = (name, args = {}) => ({ type: 'command', command: JSON.stringify({ name, arguments: args }) });
const evaluate = (fn) => command('browser_evaluate', { function: fn });
const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The run must be over well within this after the stop; the goal (200 ms) is
// the benchmark's, this bound only fails a stop that waits for the call.
const STOP_BOUND_MS = 1000;

// Tool calls that answer only when the test lets them: `answer()` settles
// every call made so far (the answer of a call the run left behind).
function heldTools(reply = () => evaluateReply('1')) {
  const held = [];
  return {
    respond: () => new Promise((resolve) => held.push(resolve)),
    answer: () => held.splice(0).forEach((resolve) => resolve(reply())),
    count: () => held.length,
  };
}

test('stop ends the run at once whatever is under way; what answers later is dropped', async () => {
  const never = { type: 'js_exec', code: 'await new Promise(() => {});' };
  // [label, script, marks after the stop, last output's return (regexp) or null, run options]
  const cases = [
    ['an evaluate that answers 40 s later', [evaluate('() => 1'), comment('after')], ['stopped', '']],
    ['js_exec awaiting a promise that never settles', [never, comment('after')], ['stopped', ''], /^执行中/],
    ['a condition', [{ type: 'if', condition: 'true', steps: [comment('x')], elseSteps: [] }], [['stopped', [''], []]]],
    ['a capture', [{ type: 'capture', varName: 'v', command: JSON.stringify({ name: 'browser_evaluate', arguments: { function: '() => 1' } }) }], ['stopped']],
    ['a snapshot', [{ type: 'snapshot' }], ['stopped']],
    ['browser code', [{ type: 'browser_js', code: 'return 1' }], ['stopped'], /^执行中/],
    ['an element search', [{ type: 'find_element', filters: { role: 'button' } }], ['stopped']],
    ['an evaluate in a loop', [{ type: 'loop', times: 5, steps: [evaluate('() => 1'), comment('x')] }],
      [['done', ['stopped', '']]], /^⏹ 循环已停止（已执行 1 次）$/],
    ['an async evaluate beside a wait', [{ ...evaluate('() => 1'), async: true }, { type: 'wait', seconds: 60 }],
      ['stopped', 'stopped'], /^⏹ 等待已停止 \(0\.\d\/60秒\)$/],
    ['the multi-agent page: an evaluate', [evaluate('() => 1'), comment('after')], ['stopped', ''], null, MULTI_AGENT_RUN_OPTIONS],
  ];
  for (const [label, steps, marks, lastReturn = null, options] of cases) {
    const tools = heldTools();
    const control = createRunControl();
    let stoppedAt = 0;
    const pending = runSteps(steps, { control, respond: tools.respond, options, sleep: abortableSleep });
    setTimeout(() => {
      stoppedAt = performance.now();
      control.stop();
    }, 100);
    const run = await pending;
    const took = performance.now() - stoppedAt;
    assert.ok(took < STOP_BOUND_MS, `${label}: the run ended ${took.toFixed(0)} ms after the stop`);
    // The answers come now, after the run.
    tools.answer();
    await later(20);
    assert.equal(run.outcome, 'stopped', label);
    assert.equal(run.statuses.at(-1), '脚本已停止', label);
    assert.deepEqual(run.marks, marks, label);
    assert.deepEqual(run.afterEnd, [], `${label}: written after the end`);
    assert.deepEqual(run.outputs.filter((o) => o.isError), [], `${label}: a failure entry`);
    if (lastReturn) assert.match(run.outputs.at(-1).ret, lastReturn, label);
    else assert.equal(run.outputs.length, 0, `${label}: ${JSON.stringify(run.outputs)}`);
  }
});

test('an element search stopped at any of its calls stores nothing', async () => {
  const snapshot = textReply('### Snapshot\n```yaml\n- button "OK" [ref=e1] [box=0,0,10,10]\n```');
  // The page: no element matches the id among the snapshot's boxes, the CSS
  // fallback finds #go; the search then takes a fresh snapshot.
  const answer = (name, args) => {
    if (name === 'browser_snapshot') return snapshot;
    if (/"selector":/.test(args.function)) return evaluateReply(JSON.stringify({ found: true, count: 1, tagName: 'BUTTON' }));
    return evaluateReply(JSON.stringify({ matches: [], dropped: [] }));
  };
  const whole = await runSteps([{ type: 'find_element', filters: { role: 'button', id: 'go' }, varName: 'btn' }], { respond: answer });
  assert.equal(whole.stores.task.btn, '#go');
  for (let stopAt = 1; stopAt <= whole.calls.length; stopAt++) {
    const control = createRunControl();
    let calls = 0;
    const respond = (name, args) => {
      if (++calls !== stopAt) return answer(name, args);
      control.stop();
      return later(20).then(() => answer(name, args));
    };
    const run = await runSteps([{ type: 'find_element', filters: { role: 'button', id: 'go' }, varName: 'btn' }],
      { control, respond, sleep: abortableSleep });
    await later(40);
    assert.deepEqual([run.marks, run.stores.task], [['stopped'], {}], `stopped at call ${stopAt} of ${whole.calls.length}`);
  }
});

test('a call that fails because its run was stopped ends as stopped, with no failure entry', async () => {
  const control = createRunControl();
  // The server goes away with the stop (a stop-all stops it under the run).
  // Stopped once the call is under way, as a user's stop meets it.
  const respond = () => new Promise((resolve, reject) => {
    control.signal.addEventListener('abort', () => reject('实例 task_1 未注册'));
    setTimeout(() => control.stop(), 20);
  });
  const run = await runSteps([evaluate('() => 1'), comment('after')], { control, respond, options: MULTI_AGENT_RUN_OPTIONS });
  assert.deepEqual(run.marks, ['stopped', '']);
  assert.deepEqual(run.outputs, []);
  assert.equal(run.statuses.at(-1), '脚本已停止');
});

test('after a stop the next step is not run, and a new run starts at once', async () => {
  const tools = heldTools();
  const control = createRunControl();
  const respond = (...call) => {
    setTimeout(() => control.stop(), 20);
    return tools.respond(...call);
  };
  const first = await runSteps([evaluate('() => 1'), evaluate('() => 2')], { control, respond });
  assert.equal(first.calls.length, 1);
  const second = await runSteps([evaluate('() => 3')], { respond: () => evaluateReply('3') });
  assert.equal(second.outcome, 'completed');
  assert.deepEqual(second.marks, ['done']);
  tools.answer();
});

test('a stopped wait says so: how long it waited of how long', async () => {
  // [label, script, time before the stop (ms) or null, marks, output]
  const cases = [
    ['60 s stopped after 3 s', [{ type: 'wait', seconds: 60 }, comment('never')], 3000, ['stopped', ''],
      { send: '⏳ 等待 60秒', ret: '⏹ 等待已停止 (3.0/60秒)', isError: false }],
    ['random range stopped after 1.25 s', [{ type: 'wait', seconds: 2, secondsMax: 4 }], 1250, ['stopped'],
      { send: '⏳ 等待 2~4秒 (随机: 3秒)', ret: '⏹ 等待已停止 (1.3/3秒)', isError: false }],
    ['2 s to its end', [{ type: 'wait', seconds: 2 }], null, ['done'],
      { send: '⏳ 等待 2秒', ret: '✅ 等待完成 (2秒)', isError: false }],
  ];
  for (const [label, steps, stopAfter, marks, output] of cases) {
    const clock = fakeClock();
    const control = createRunControl();
    const pending = runSteps(steps, { control, clock, random: () => 0.5 });
    await clock.advance(stopAfter ?? 2000);
    if (stopAfter !== null) control.stop();
    const run = await pending;
    assert.deepEqual(run.marks, marks, label);
    assert.deepEqual(run.outputs.filter((o) => o.send.startsWith('⏳')), [output], label);
    assert.equal(clock.pending(), 0, `${label}: a timer left`);
  }
});

test('a wait longer than a timer holds lasts its whole time, in parts, and stops as any wait', async () => {
  const seconds = 2200000;
  const clock = fakeClock();
  const pending = runSteps([{ type: 'wait', seconds }, comment('after')], { clock });
  let ended = false;
  pending.then(() => { ended = true; });
  await clock.advance(seconds * 1000 - 1);
  assert.equal(ended, false, 'ended before its time');
  await clock.advance(1);
  const run = await pending;
  assert.deepEqual(run.marks, ['done', 'done']);
  assert.equal(run.outputs[0].ret, `✅ 等待完成 (${seconds}秒)`);
  assert.ok(clock.delays.length > 1 && clock.delays.every((ms) => ms <= MAX_TIMER_MS), `delays: ${clock.delays}`);

  const stoppedClock = fakeClock();
  const control = createRunControl();
  const stopped = runSteps([{ type: 'wait', seconds }], { clock: stoppedClock, control });
  await stoppedClock.advance(1e9);
  control.stop();
  const stoppedRun = await stopped;
  assert.equal(stoppedRun.outputs[0].ret, `⏹ 等待已停止 (1000000.0/${seconds}秒)`);
  assert.equal(stoppedClock.pending(), 0);
});

test('a pause: whole, cut short, nothing to wait', async () => {
  // [label, ms, stop after (ms) or null, resolves with, time it took]
  const cases = [
    ['3 s', 3000, null, true, 3000],
    ['2^31 ms', 2 ** 31, null, true, 2 ** 31],
    ['endless, stopped', Infinity, 5e9, false, 5e9],
    ['stopped at 1 s', 3000, 1000, false, 1000],
    ['zero', 0, null, true, 0],
    ['not a number', NaN, null, true, 0],
  ];
  for (const [label, ms, stopAfter, whole, took] of cases) {
    const clock = fakeClock();
    const control = createRunControl();
    let result;
    const sleep = abortableSleep(ms, control.signal, clock).then((value) => { result = value; });
    await clock.advance(stopAfter ?? (Number.isFinite(ms) ? ms : 0));
    if (stopAfter !== null) control.stop();
    await sleep;
    assert.equal(result, whole, label);
    assert.equal(clock.now(), took, label);
    assert.equal(clock.pending(), 0, label);
  }
  const control = createRunControl();
  control.stop();
  assert.equal(await abortableSleep(1000, control.signal, fakeClock()), false, 'stopped before it began');
});
