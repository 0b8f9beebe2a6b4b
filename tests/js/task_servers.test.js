'use strict';
// Start-all and stop-all of the multi-agent page: one task at a time, in
// creation order, each call answered before the next one is made.
const test = require('node:test');
const assert = require('node:assert/strict');
const { initTaskServers } = require('../../dist/agent_ex/task_servers.js');

const settle = () => new Promise((resolve) => setImmediate(resolve));

// The page's server functions over `tasks` ([id, mcpRunning] in creation
// order) and a backend whose answers the test gives one by one.
function serverPage(tasks) {
  const state = { tasks: {} };
  for (const [id, mcpRunning] of tasks) {
    state.tasks[id] = { id, name: id, browserMode: 'new-tab', projectId: '', mcpRunning, startPending: null, deleting: false };
  }
  const log = [];
  const waiting = [];
  const invoke = (command, args) => new Promise((resolve, reject) => {
    log.push(`${command} ${args.instanceId}`);
    waiting.push({ id: args.instanceId, resolve, reject });
  });
  const ignore = () => {};
  const page = {
    state,
    invoke,
    els: { startAllBtn: new EventTarget(), stopAllBtn: new EventTarget() },
    liveTask: (id) => state.tasks[id] ?? null,
    requestRunStop: (task) => { task.stopRequested = true; },
    setStatus: ignore, addOutput: ignore, updateMcpStatus: ignore, refreshButtons: ignore, updateTaskCount: ignore,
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
  return { state, page, log, answer, inFlight: () => waiting.length };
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
