'use strict';
// Start-all and stop-all of the multi-agent page: one task at a time, in
// creation order, each call answered before the next one is made.
const test = require('node:test');
const assert = require('node:assert/strict');
const { initTaskServers } = require('../../dist/agent_ex/task_servers.js');

const settle = () => new Promise((resolve) => setImmediate(resolve));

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
