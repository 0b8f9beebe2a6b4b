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
  ];
  for (const [label, stops, when, finallySent] of cases) {
    const backend = heldBackend();
    const turns = createServerTurns();
    const controls = { a: createRunControl(), b: createRunControl(), c: createRunControl() };
    if (when === 'before') controls[stops].stop();
    const results = {};
    for (const name of ['a', 'b', 'c']) results[name] = outcome(turns.take('s', backend.call(name), { signal: controls[name].signal }));
    await settle();
    if (when !== 'before') controls[stops].stop();
    assert.equal(await results.b, 'stopped', `${label}: settled before the turn came`);
    assert.deepEqual(backend.sent, ['a'], label);
    assert.equal(backend.outstanding(), 1, `${label}: one call at the server`);
    await backend.answer('a');
    await backend.answer('c');
    assert.deepEqual(backend.sent, finallySent, label);
    assert.equal(await results.c, 'ok: result of c', label);
  }
});

test('a stopped run\'s call under way: called off once, the turn passes on at once, its late answer goes nowhere', async () => {
  const backend = heldBackend();
  const turns = createServerTurns();
  const controls = { a: createRunControl(), b: createRunControl(), c: createRunControl() };
  const cancelled = [];
  const results = {};
  for (const name of ['a', 'b', 'c']) {
    results[name] = outcome(turns.take('s', backend.call(name), { signal: controls[name].signal, cancel: () => cancelled.push(name) }));
  }
  await settle();
  controls.a.stop();
  // The server never answers a: the run leaves it, and b goes out without it.
  assert.equal(await results.a, 'stopped');
  await settle();
  assert.deepEqual(cancelled, ['a']);
  assert.deepEqual(backend.sent, ['a', 'b']);
  // a's late answer passes no turn a second time: c waits for b.
  await backend.answer('a');
  assert.deepEqual(backend.sent, ['a', 'b']);
  await backend.answer('b');
  // A stop after the call settled calls nothing off.
  controls.b.stop();
  await backend.answer('c');
  assert.deepEqual(backend.sent, ['a', 'b', 'c']);
  assert.deepEqual(cancelled, ['a']);
  assert.deepEqual([await results.b, await results.c], ['ok: result of b', 'ok: result of c']);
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

test('the page\'s tool calls: a tab task\'s run stopped under way calls the call off, and the next tab task\'s call goes out at once', async () => {
  // [task whose call hangs, other task, the call-off the backend is asked
  // for, how the hung call ends for the caller]. A run leaves a call to its
  // own browser by itself, at the stop.
  const cases = [
    ['tab1', 'tab2', ['mcp_instance_cancel tab1'], 'stopped'],
    ['own', 'own2', [], 'still open'],
  ];
  for (const [hung, other, calledOff, ending] of cases) {
    const tasks = { tab1: { browserMode: 'new-tab' }, tab2: { browserMode: 'new-tab' }, own: { browserMode: 'new-browser' }, own2: { browserMode: 'new-browser' } };
    const sent = [];
    // The hung call never settles; every other call answers at once.
    const invoke = (command, args) => {
      sent.push(`${command} ${args.instanceId}`);
      return args.instanceId === hung && command === 'mcp_instance_execute' ? new Promise(() => {}) : Promise.resolve('ok');
    };
    const call = withServerTurns(invoke, (id) => tasks[id]);
    const run = createRunControl();
    let left = 'still open';
    call('mcp_instance_execute', { instanceId: hung, command: '{}' }, { signal: run.signal })
      .catch((error) => { left = error instanceof RunStopped ? 'stopped' : `failed: ${error}`; });
    const next = outcome(call('mcp_instance_execute', { instanceId: other, command: '{}' }));
    await settle();
    run.stop();
    await settle();
    assert.equal(left, ending, hung);
    assert.equal(await next, 'ok: ok', `${hung}: the other call went out and was answered`);
    assert.deepEqual(sent.filter((line) => line.startsWith('mcp_instance_cancel')), calledOff, hung);
  }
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
