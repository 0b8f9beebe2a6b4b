'use strict';
// Start-all and stop-all of the multi-agent page: one task at a time, in
// creation order, each call answered before the next one is made.
const test = require('node:test');
const assert = require('node:assert/strict');
const { initTaskServers } = require('../../dist/agent_ex/task_servers.js');

const settle = () => new Promise((resolve) => setImmediate(resolve));
// A hang fails the test within this, instead of holding the suite.
const BOUND_MS = 2000;
const bounded = (promise, what) => Promise.race([
  promise,
  new Promise((resolve, reject) => setTimeout(() => reject(new Error(`${what}: no end in time`)), BOUND_MS)),
]);

// The page's server functions over `tasks` ([id, mcpRunning] in creation
// order, all in `browserMode`) and a backend whose answers the test gives
// one by one.
function serverPage(tasks, browserMode = 'new-tab') {
  const state = { tasks: {} };
  for (const [id, mcpRunning] of tasks) {
    state.tasks[id] = { id, name: id, browserMode, projectId: '', mcpRunning, startPending: null, deleting: false };
  }
  const log = [];
  const waiting = [];
  const invoke = (command, args) => new Promise((resolve, reject) => {
    log.push(`${command} ${args.instanceId}`);
    waiting.push({ command, id: args.instanceId, resolve, reject });
  });
  const ignore = () => {};
  const page = {
    state,
    invoke,
    els: { startAllBtn: new EventTarget(), stopAllBtn: new EventTarget() },
    liveTask: (id) => state.tasks[id] ?? null,
    requestRunStop: (task) => { task.stopRequested = true; },
    setStatus: ignore, addOutput: ignore, updateMcpStatus: ignore, refreshButtons: ignore, updateTaskCount: ignore,
    removeCard: ignore, showEmptyNotice: ignore,
  };
  initTaskServers(page);
  // Answers the one call in flight (there must be exactly one), then lets
  // the page go on.
  const answer = async (ok) => {
    await settle();
    assert.equal(waiting.length, 1, `calls in flight: ${waiting.map((call) => call.id)}`);
    const call = waiting.shift();
    log.push(`${ok ? 'answered' : 'failed'} ${call.id}`);
    if (ok) call.resolve('ok');
    else call.reject('refused');
    await settle();
  };
  // Answers the call in flight of `command` (among several).
  const answerCall = async (command, ok) => {
    await settle();
    const call = waiting.splice(waiting.findIndex((c) => c.command === command), 1)[0];
    if (ok) call.resolve('ok');
    else call.reject('refused');
    await settle();
  };
  return { state, page, log, answer, answerCall, inFlight: () => waiting.length, firstInFlight: () => waiting[0]?.command };
}

test('start-all and stop-all call the backend one task at a time, in creation order, past a failure', async () => {
  const cases = [
    {
      button: 'stopAllBtn',
      command: 'mcp_instance_stop',
      tasks: [['a', true], ['idle', false], ['b', true], ['c', true]],
      running: { a: false, idle: false, b: true, c: false },
    },
    {
      button: 'startAllBtn',
      command: 'mcp_instance_start',
      tasks: [['a', false], ['on', true], ['b', false], ['c', false]],
      running: { a: true, on: true, b: false, c: true },
    },
  ];
  for (const { button, command, tasks, running } of cases) {
    const { state, page, log, answer, inFlight } = serverPage(tasks);
    page.els[button].dispatchEvent(new Event('click'));
    await answer(true);
    await answer(false);
    await answer(true);
    assert.equal(inFlight(), 0);
    assert.deepEqual(log, [
      `${command} a`, 'answered a', `${command} b`, 'failed b', `${command} c`, 'answered c',
    ], button);
    assert.deepEqual(Object.fromEntries(Object.values(state.tasks).map((task) => [task.id, task.mcpRunning])), running, button);
  }
});

test('deleting a task whose start is pending calls off an own browser at once, and waits for a tab', async () => {
  const cases = [
    // The called-off start fails; the task was never running, so no second stop.
    { mode: 'new-browser', atOnce: ['mcp_instance_start t', 'mcp_instance_stop t'],
      answers: [['mcp_instance_stop', true], ['mcp_instance_start', false]] },
    // The tab task's start ends first; its tab is then closed.
    { mode: 'new-tab', atOnce: ['mcp_instance_start t'],
      answers: [['mcp_instance_start', true], ['mcp_instance_stop', true]] },
  ];
  const confirm = globalThis.confirm;
  globalThis.confirm = () => true;
  try {
    for (const { mode, atOnce, answers } of cases) {
      const { state, page, log, answerCall, inFlight } = serverPage([['t', false]], mode);
      page.startMcp('t');
      const deleted = page.deleteTask('t');
      await settle();
      assert.deepEqual(log, atOnce, mode);
      for (const [command, ok] of answers) await answerCall(command, ok);
      await deleted;
      assert.equal(inFlight(), 0, mode);
      assert.equal(state.tasks.t, undefined, mode);
      assert.equal(log.filter((call) => call.startsWith('mcp_instance_stop')).length, 1, mode);
    }
  } finally {
    globalThis.confirm = confirm;
  }
});

test('stop-all while start-all is under way: nothing more starts, the start in flight is called off or stopped', async () => {
  for (const mode of ['new-browser', 'new-tab']) {
    const { state, page, log, answerCall, inFlight, firstInFlight } = serverPage([['a', false], ['b', false], ['c', false]], mode);
    page.els.startAllBtn.dispatchEvent(new Event('click'));
    await answerCall('mcp_instance_start', true); // a runs; b's start is now in flight
    page.els.stopAllBtn.dispatchEvent(new Event('click'));
    // The backend answers every call, the start in flight included, as it comes.
    for (let calls = 0; calls < 10 && inFlight() > 0; calls += 1) await answerCall(firstInFlight(), true);
    await settle();
    assert.equal(inFlight(), 0, mode);
    assert.ok(!log.includes('mcp_instance_start c'), `${mode}: ${log}`);
    assert.deepEqual(Object.values(state.tasks).filter((task) => task.mcpRunning).map((task) => task.id), [], `${mode}: ${log}`);
  }
});

test('start-all clicked again while a stop-all goes on: the stop-all stops no task that it had not reached', async () => {
  const { state, page, log, answerCall, inFlight, firstInFlight } = serverPage([['a', false], ['b', false], ['c', false]], 'new-tab');
  page.els.startAllBtn.dispatchEvent(new Event('click'));
  await answerCall('mcp_instance_start', true); // a runs; b's start is in flight
  page.els.stopAllBtn.dispatchEvent(new Event('click'));
  await answerCall('mcp_instance_stop', true); // a stopped; the stop-all waits for b's start
  page.els.startAllBtn.dispatchEvent(new Event('click'));
  for (let calls = 0; calls < 10 && inFlight() > 0; calls += 1) await answerCall(firstInFlight(), true);
  await settle();
  assert.ok(!log.includes('mcp_instance_stop c'), `${log}`);
  assert.deepEqual([state.tasks.a.mcpRunning, state.tasks.c.mcpRunning], [true, true], `${log}`);
});

test('leaving the page stops every task and start in flight at once; shown again, all are stopped, late answers change nothing', async () => {
  const { state, page, log, answerCall } = serverPage([['own', true], ['tab', true], ['starting', false], ['halting', true], ['idle', false]], 'new-browser');
  state.tasks.tab.browserMode = 'new-tab';
  page.startMcp('starting');
  page.stopMcp('halting');
  await settle();
  log.length = 0;
  page.leavePage();
  await settle();
  assert.deepEqual(log, ['mcp_instance_stop own', 'mcp_instance_stop tab', 'mcp_instance_stop starting', 'mcp_instance_stop halting']);
  assert.deepEqual(Object.values(state.tasks).map((task) => task.stopRequested), [true, true, true, true, true], 'every run is told');
  page.showLeftStopped();
  assert.deepEqual(Object.values(state.tasks).map((task) => [task.id, task.mcpRunning, task.startPending, !!task.stopping]),
    [['own', false, null, false], ['tab', false, null, false], ['starting', false, null, false], ['halting', false, null, false],
      ['idle', false, null, false]]);
  // Started again; then the answers to the calls made before the page left
  // come, the first start's as started and the first stop's as stopped:
  // they change nothing.
  log.length = 0;
  page.startMcp('starting');
  page.startMcp('halting');
  await settle();
  assert.deepEqual(log, ['mcp_instance_start starting', 'mcp_instance_start halting']);
  await answerCall('mcp_instance_start', true);
  assert.deepEqual([state.tasks.starting.mcpRunning, state.tasks.starting.startPending !== null], [false, true]);
  await answerCall('mcp_instance_start', true);
  await answerCall('mcp_instance_start', true);
  assert.deepEqual([state.tasks.starting.mcpRunning, state.tasks.starting.startPending], [true, null]);
  assert.deepEqual([state.tasks.halting.mcpRunning, state.tasks.halting.startPending], [true, null]);
  for (let calls = 0; calls < 5; calls += 1) await answerCall('mcp_instance_stop', true);
  assert.deepEqual(Object.values(state.tasks).map((task) => task.mcpRunning), [false, false, true, true, false]);
});

test('a stop-all under way when the page is left goes no further; a deletion under way ends with the card gone', async () => {
  const confirm = globalThis.confirm;
  globalThis.confirm = () => true;
  try {
    const { state, page, log, answerCall, inFlight, firstInFlight } = serverPage([['a', true], ['b', true], ['c', true], ['gone', true]]);
    page.deleteTask('gone');
    page.els.stopAllBtn.dispatchEvent(new Event('click'));
    await settle();
    page.leavePage();
    // The answers come while the page is still there: the walk sends nothing more.
    for (let calls = 0; calls < 10 && inFlight() > 0; calls += 1) await answerCall(firstInFlight(), true);
    const stops = log.filter((call) => call.startsWith('mcp_instance_stop'));
    assert.deepEqual(stops, ['mcp_instance_stop gone', 'mcp_instance_stop a', 'mcp_instance_stop a', 'mcp_instance_stop b',
      'mcp_instance_stop c', 'mcp_instance_stop gone']);
    page.showLeftStopped();
    await settle();
    assert.deepEqual(Object.keys(state.tasks), ['a', 'b', 'c']);
    assert.deepEqual(Object.values(state.tasks).map((task) => task.mcpRunning), [false, false, false]);
  } finally {
    globalThis.confirm = confirm;
  }
});

test('a tab task\'s run stopped while its call hangs at the shared server: the call is called off and the shared browser is free at once', async () => {
  const { initTaskRuns } = require('../../dist/agent_ex/task_runs.js');
  const { withServerTurns } = require('../../dist/agent_ex/tool_calls.js');
  const { evaluateReply } = require('./run_support.js');
  const evaluate = (fn) => ({ type: 'command', command: JSON.stringify({ name: 'browser_evaluate', arguments: { function: fn } }) });
  // [how tb's run is stopped, whether ta's run goes on, what the backend is asked after the call-off]
  const cases = [
    ['its run\'s stop', (page) => page.stopScript('tb'), true, []],
    ['its task\'s stop', (page) => page.stopMcp('tb'), true, ['mcp_instance_stop tb']],
    ['stop-all', (page) => page.els.stopAllBtn.dispatchEvent(new Event('click')), false, ['mcp_instance_stop ta', 'mcp_instance_stop tb']],
    ['leaving the page', (page) => page.leavePage(), false, ['mcp_instance_stop ta', 'mcp_instance_stop tb']],
  ];
  for (const [label, stop, otherGoesOn, thenAsked] of cases) {
    const log = [];
    // tb's evaluate never settles; everything else answers at once.
    const backend = (command, args) => {
      log.push(`${command} ${args.instanceId}`);
      if (command !== 'mcp_instance_execute') return Promise.resolve('ok');
      return args.instanceId === 'tb' ? new Promise(() => {}) : Promise.resolve(evaluateReply('2', '() => 1 + 1'));
    };
    const state = { tasks: {}, localVariables: {}, globalVariables: {} };
    const statuses = { ta: [], tb: [] };
    const ignore = () => {};
    const page = {
      state,
      els: { startAllBtn: new EventTarget(), stopAllBtn: new EventTarget() },
      liveTask: (id) => state.tasks[id] ?? null,
      setStatus: (id, text) => statuses[id].push(text),
      addOutput: ignore, updateMcpStatus: ignore, refreshButtons: ignore, updateTaskCount: ignore, removeCard: ignore,
      showEmptyNotice: ignore, renderScriptListSoon: ignore, renderVariablesPanel: ignore, refreshVariablesPanels: ignore,
    };
    page.invoke = withServerTurns(backend, page.liveTask);
    for (const [id, fn] of [['tb', '() => new Promise(() => {})'], ['ta', '() => 1 + 1']]) {
      state.tasks[id] = {
        id, name: id, browserMode: 'new-tab', projectId: '', mcpRunning: true, startPending: null, stopping: false, deleting: false,
        running: false, stopRequested: false, runControl: null, variables: {}, scriptItems: [evaluate(fn)],
      };
    }
    initTaskServers(page);
    initTaskRuns(page);
    const tbRun = page.runScript('tb');
    await settle();
    const taRun = page.runScript('ta');
    await settle();
    assert.deepEqual(log, ['mcp_instance_execute tb'], `${label}: ta's call waits for the shared browser`);
    stop(page);
    // Bound: the hung call never settles, so a run that waited for it would never end.
    await bounded(Promise.all([tbRun, taRun]), `${label}: the runs end`);
    await settle();
    assert.deepEqual(log.slice(0, 2), ['mcp_instance_execute tb', 'mcp_instance_cancel tb'], label);
    const rest = log.slice(2);
    assert.equal(rest.includes('mcp_instance_execute ta'), otherGoesOn, `${label}: ${log}`);
    assert.deepEqual(rest.filter((call) => call !== 'mcp_instance_execute ta').sort(), thenAsked, `${label}: ${log}`);
    const stopped = (texts) => ['脚本已停止', 'MCP已停止'].includes(texts.at(-1));
    assert.ok(stopped(statuses.tb), `${label}: ${statuses.tb}`);
    assert.ok(otherGoesOn ? statuses.ta.at(-1) === '脚本执行完成' : stopped(statuses.ta), `${label}: ${statuses.ta}`);
    assert.ok(state.tasks.tb, `${label}: the task stays`);
  }
});
