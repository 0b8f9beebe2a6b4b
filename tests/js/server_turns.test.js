'use strict';
// Turns on the shared browser: one call of the page at the server at a time,
// in order; a call whose run stops while it waits is never sent.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createServerTurns } = require('../../dist/common/server_turns.js');
const { withServerTurns } = require('../../dist/agent_ex/tool_calls.js');
const { RunStopped, createRunControl } = require('../../dist/common/run_control.js');

const settle = () => new Promise((resolve) => setImmediate(resolve));
// A hang fails the test within this, instead of holding the suite.
const BOUND_MS = 2000;
const bounded = (promise) => Promise.race([
  promise,
  new Promise((resolve, reject) => setTimeout(() => reject(new Error('no answer in time')), BOUND_MS).unref()),
]);

// A backend whose calls answer when the test says: `sent` lists what went
// out; `answer(name, ok)` settles that call.
function heldBackend() {
  const sent = [];
  const open = new Map();
  const call = (name) => () => {
    sent.push(name);
    return new Promise((resolve, reject) => open.set(name, { resolve, reject }));
  };
  const answer = async (name, ok = true) => {
    const held = open.get(name);
    open.delete(name);
    if (ok) held.resolve(`result of ${name}`);
    else held.reject(`failure of ${name}`);
    await settle();
  };
  return { sent, call, answer, outstanding: () => open.size };
}

// Each outcome as a text, so a table can compare them.
const outcome = (promise) => bounded(promise).then((value) => `ok: ${value}`, (error) => (error instanceof RunStopped ? 'stopped' : `failed: ${error}`));

test('calls for one server go out one at a time, in order; a failed or thrown call passes the turn on', async () => {
  const backend = heldBackend();
  const turns = createServerTurns();
  const results = [
    outcome(turns.take('s', backend.call('a'))),
    outcome(turns.take('s', backend.call('b'))),
    outcome(turns.take('s', () => {
      throw 'thrown by c';
    })),
    outcome(turns.take('s', backend.call('d'))),
  ];
  await settle();
  assert.deepEqual(backend.sent, ['a']);
  await backend.answer('a', false);
  assert.deepEqual(backend.sent, ['a', 'b']);
  await backend.answer('b');
  await settle();
  assert.deepEqual(backend.sent, ['a', 'b', 'd'], 'the thrown call gave the turn to the next');
  await backend.answer('d');
  assert.deepEqual(await Promise.all(results), ['failed: failure of a', 'ok: result of b', 'failed: thrown by c', 'ok: result of d']);
});

test('a stopped run\'s waiting call is never sent and settles as stopped at once; the others go on', async () => {
  // [label, which run stops (by name), when, the calls sent in the end]
  const cases = [
    ['stop while waiting', 'b', 'waiting', ['a', 'c']],
    ['stopped before asking', 'b', 'before', ['a', 'c']],
    ['stop while under way: the call finishes, the next waits for it', 'a', 'under way', ['a', 'b', 'c']],
  ];
  for (const [label, stops, when, finallySent] of cases) {
    const backend = heldBackend();
    const turns = createServerTurns();
    const controls = { a: createRunControl(), b: createRunControl(), c: createRunControl() };
    if (when === 'before') controls[stops].stop();
    const results = {};
    for (const name of ['a', 'b', 'c']) results[name] = outcome(turns.take('s', backend.call(name), controls[name].signal));
    await settle();
    if (when !== 'before') controls[stops].stop();
    if (stops === 'b') assert.equal(await results.b, 'stopped', `${label}: settled before the turn came`);
    assert.deepEqual(backend.sent, ['a'], label);
    assert.equal(backend.outstanding(), 1, `${label}: one call at the server`);
    await backend.answer('a');
    if (stops === 'a') {
      await backend.answer('b');
    }
    await backend.answer('c');
    assert.deepEqual(backend.sent, finallySent, label);
    assert.equal(await results.c, 'ok: result of c', label);
  }
});

test('servers apart do not wait for each other; a call with no shared server goes out at once', async () => {
  const backend = heldBackend();
  const turns = createServerTurns();
  turns.take('s', backend.call('a'));
  turns.take('t', backend.call('b'));
  turns.take(null, backend.call('c'));
  turns.take(null, backend.call('d'));
  await settle();
  assert.deepEqual(backend.sent, ['a', 'b', 'c', 'd']);
});

test('the page\'s tool calls: tab tasks take turns, a task with its own browser does not, other commands pass', async () => {
  const tasks = { tab1: { browserMode: 'new-tab' }, tab2: { browserMode: 'new-tab' }, own: { browserMode: 'new-browser' } };
  const sent = [];
  const held = [];
  const invoke = (command, args) => {
    sent.push(`${command} ${args.instanceId}`);
    return new Promise((resolve) => held.push(resolve));
  };
  const call = withServerTurns(invoke, (id) => tasks[id]);
  const run = createRunControl();
  const tool = (instanceId, options) => call('mcp_instance_execute', { instanceId, command: '{}' }, options);
  tool('tab1');
  const stopped = outcome(tool('tab2', { signal: run.signal }));
  tool('tab1');
  tool('own');
  call('mcp_instance_stop', { instanceId: 'tab2' });
  await settle();
  assert.deepEqual(sent, ['mcp_instance_execute tab1', 'mcp_instance_execute own', 'mcp_instance_stop tab2']);
  run.stop();
  assert.equal(await stopped, 'stopped');
  held[0]('done');
  await settle();
  assert.deepEqual(sent.slice(3), ['mcp_instance_execute tab1']);
});

test('a js_exec call still waiting for the shared browser when its run ends is never sent', async () => {
  const { createCodeRunner } = require('../../dist/common/page_code.js');
  const tasks = { tab1: { browserMode: 'new-tab' }, tab2: { browserMode: 'new-tab' } };
  const sent = [];
  const held = [];
  const invoke = withServerTurns((command, args) => {
    sent.push(args.instanceId);
    return new Promise((resolve) => held.push(resolve));
  }, (id) => tasks[id]);
  invoke('mcp_instance_execute', { instanceId: 'tab1', command: '{}' });
  const over = new AbortController();
  let closed = null;
  const runCode = createCodeRunner({ invoke, agentRun: (command, args, options) => invoke(command, args ?? {}, options) });
  const stores = { task: {}, local: {}, global: {} };
  const code = "return Promise.allSettled([invoke('mcp_instance_execute', { instanceId: 'tab2', command: '{}' }), "
    + "agent_run('mcp_instance_execute', { instanceId: 'tab2', command: '{}' })]);";
  const calls = runCode(code, stores, () => closed, over.signal);
  await settle();
  closed = '脚本已停止';
  over.abort();
  const outcomes = await bounded(calls);
  assert.deepEqual(outcomes.map(({ status, reason }) => [status, reason instanceof RunStopped]), [['rejected', true], ['rejected', true]]);
  held[0]('done');
  await settle();
  assert.deepEqual(sent, ['tab1']);
});
