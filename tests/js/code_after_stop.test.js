'use strict';
// Page code of a run or trial that has ended keeps nothing of its powers:
// its backend calls are refused and its writes to the stores do not land,
// whatever timers it left running.
const test = require('node:test');
const assert = require('node:assert/strict');
const { newStores, runSteps, trialStep } = require('./run_support.js');
const { MULTI_AGENT_RUN_OPTIONS, abortableSleep, createRunControl } = require('../../dist/common/script_runner.js');
const { createCodeRunner } = require('../../dist/common/page_code.js');

const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const SEEN = '__codeAfterStopSeen';

// Every 5 ms: writes the global and task stores (into an array and a nested
// object there too) and calls the backend, for
// at most 40 rounds, or until both a write and a call were refused.
const tickingCode = (tail) => `
  const seen = globalThis.${SEEN};
  let n = 0;
  const timer = setInterval(() => {
    n++;
    if (n > 40) return clearInterval(timer);
    try { globalVars.list.push(n); scriptVars.box.deep.n = n; } catch (error) { seen.nested.push(error.message); }
    try { globalVars.tick = n; scriptVars.tick = n; delete localVars.keep; } catch (error) { seen.writes.push(error.message); }
    invoke('execute_mcp_command', { command: 'tick ' + n }).catch((text) => seen.calls.push(String(text)));
    agent_run('list_scripts').catch((text) => seen.calls.push(String(text)));
    if (seen.writes.length > 0 && seen.calls.length > 0) clearInterval(timer);
  }, 5);
  ${tail}`;
const WAITS_FOREVER = 'await new Promise(() => {});';
const ENDS_AFTER_3 = 'await new Promise((done) => { const t = setInterval(() => n >= 3 && done(clearInterval(t)), 1); });';

// Resolves once `ready()` holds, polling every millisecond.
async function until(ready) {
  while (!ready()) await later(1);
}

// Starts the code the way the case says, and ends it (a stop, the run's
// end, the trial's end, the trial's dialog closing) after three rounds.
const starts = {
  async stoppedRun({ codeRunner, stores, options, ticked }) {
    const control = createRunControl();
    const run = runSteps([{ type: 'js_exec', code: tickingCode(WAITS_FOREVER) }, { type: 'comment', text: 'x' }],
      { control, stores, runCode: codeRunner, sleep: abortableSleep, options });
    await until(ticked);
    control.stop();
    return run;
  },
  endedRun: ({ codeRunner, stores }) => runSteps([{ type: 'js_exec', code: tickingCode(ENDS_AFTER_3) }],
    { stores, runCode: codeRunner, sleep: abortableSleep }),
  endedTrial: ({ codeRunner, stores }) => trialStep({ type: 'js_exec', code: tickingCode(ENDS_AFTER_3) },
    { stores, runCode: codeRunner }),
  async dismissedTrial({ codeRunner, stores, ticked }) {
    let closed = false;
    trialStep({ type: 'js_exec', code: tickingCode(WAITS_FOREVER) }, { stores, runCode: codeRunner, dismissed: () => closed });
    await until(ticked);
    closed = true;
  },
};

test('code left running by a run or trial that ended calls nothing and writes nothing', async () => {
  // [label, how it starts and ends, reason in the refusals, run options]
  const cases = [
    ['single-agent page: a stopped run', 'stoppedRun', '脚本已停止'],
    ['multi-agent page: a stopped run', 'stoppedRun', '脚本已停止', MULTI_AGENT_RUN_OPTIONS],
    ['a run that ended with the code still ticking', 'endedRun', '脚本执行完成'],
    ['a trial that ended', 'endedTrial', '测试已结束'],
    ['a trial whose dialog closed while the code waits', 'dismissedTrial', '测试已结束'],
  ];
  for (const [label, start, reason, options] of cases) {
    const seen = { writes: [], nested: [], calls: [] };
    globalThis[SEEN] = seen;
    const backend = [];
    const call = async (command) => {
      backend.push(command);
      return 'ok';
    };
    const codeRunner = createCodeRunner({ invoke: call, agentRun: call });
    const stores = newStores({ global: { list: [] }, task: { box: { deep: {} } } });
    await starts[start]({ codeRunner, stores, options, ticked: () => backend.length >= 6 });
    await later(0);
    // Set after the end: the code's deletes must not reach it.
    stores.local.keep = 'kept';
    const ended = { calls: backend.length, tick: stores.global.tick, task: structuredClone(stores.task), list: [...stores.global.list] };
    assert.ok(ended.calls > 0 && ended.tick > 0, `${label}: the code never ran`);

    // The next run, on the same page stores, sees none of the old code.
    const next = await runSteps([{ type: 'wait', seconds: 0.1 }, { type: 'js_exec', code: 'scriptVars.seen = [globalVars.tick, localVars.keep];' }],
      { stores: { ...stores, task: {} }, sleep: abortableSleep, options });
    assert.deepEqual(next.stores.task, { seen: [ended.tick, 'kept'] }, label);
    assert.equal(backend.length, ended.calls, `${label}: calls after the end`);
    assert.deepEqual(stores.task, ended.task, label);
    assert.deepEqual(stores.global.list, ended.list, label);
    assert.equal(seen.nested[0], `${reason}，不再写入变量: ${ended.list.length}`, label);
    assert.equal(seen.writes[0], `${reason}，不再写入变量: tick`, label);
    assert.equal(seen.calls[0], `${reason}，不再执行命令: execute_mcp_command`, label);
    assert.ok(seen.calls.includes(`${reason}，不再执行命令: list_scripts`), label);
  }
  delete globalThis[SEEN];
});

test('what code stores is the data itself, which later runs write freely', async () => {
  const codeRunner = createCodeRunner();
  const stores = newStores({ task: { a: { n: 1 } } });
  const first = `
    const a = scriptVars.a;
    scriptVars.b = a;
    scriptVars.c = { inner: a, list: [a] };
    return [a === scriptVars.a, scriptVars.b === a, scriptVars.c.list[0] === a];`;
  let over = null;
  assert.deepEqual(await codeRunner(first, stores, () => over), [true, true, true]);
  over = '脚本执行完成';
  assert.equal(stores.task.b, stores.task.a);
  assert.equal(stores.task.c.inner, stores.task.a);
  assert.equal(stores.task.c.list[0], stores.task.a);
  // The first run is over; what it stored belongs to no run.
  await codeRunner('scriptVars.b.x = 2; scriptVars.c.inner.y = 3; scriptVars.c.list[0].z = 4;', stores);
  assert.deepEqual(stores.task.a, { n: 1, x: 2, y: 3, z: 4 });
  // Also what it put in a map or a set of its own.
  over = null;
  await codeRunner("scriptVars.m = new Map([['a', scriptVars.a]]); scriptVars.s = new Set([scriptVars.a]);", stores, () => over);
  over = '脚本执行完成';
  await codeRunner("scriptVars.m.get('a').w = 5; for (const a of scriptVars.s) a.v = 6;", stores);
  assert.deepEqual(stores.task.a, { n: 1, x: 2, y: 3, z: 4, w: 5, v: 6 });
  assert.equal(stores.task.m.get('a'), stores.task.a);
  // Nor a view as a prototype, which would refuse later runs' new members.
  stores.task.p = {};
  over = null;
  await codeRunner('Object.setPrototypeOf(scriptVars.c, scriptVars.p);', stores, () => over);
  over = '脚本执行完成';
  await codeRunner('scriptVars.c.fresh = 1;', stores);
  assert.deepEqual([Object.getPrototypeOf(stores.task.c), stores.task.c.fresh], [stores.task.p, 1]);
  assert.equal(await codeRunner('return scriptVars.m instanceof Map && scriptVars.m.constructor === Map && scriptVars.m.set(1, 2).get(1);', stores), 2);
});

test('what the stores hold takes no write from code whose run has ended, nor a lock', async () => {
  const stores = newStores({ global: { map: new Map([['box', { n: 0 }]]), set: new Set([{ n: 0 }]), when: new Date(1000), cfg: { a: 1 } } });
  let over = null;
  // The stores as code keeps them for later, in a timer say.
  const kept = await createCodeRunner()('return globalVars;', stores, () => over);
  kept.map.set('k', 1);
  kept.set.add(2);
  kept.map.get('box').n = 1;
  kept.when.setTime(2000);
  over = '脚本已停止';
  // [label, the write, the key its refusal names]
  const writes = [
    ['map.set', (g) => g.map.set('k', 2), 'k'],
    ['map.delete', (g) => g.map.delete('k'), 'k'],
    ['map.clear', (g) => g.map.clear(), 'clear'],
    ['set.add', (g) => g.set.add(3), '3'],
    ['set.delete', (g) => g.set.delete(2), '2'],
    ['a member read by get', (g) => { g.map.get('box').n = 2; }, 'n'],
    ['a member met iterating', (g) => { for (const [, v] of g.map) if (typeof v === 'object') v.n = 2; }, 'n'],
    ['a member met by forEach', (g) => g.set.forEach((v) => { if (typeof v === 'object') v.n = 2; }), 'n'],
    ['date.setTime', (g) => g.when.setTime(0), 'setTime'],
    ['date.setFullYear', (g) => g.when.setFullYear(1999), 'setFullYear'],
    ['Object.freeze of a member', (g) => Object.freeze(g.cfg), 'preventExtensions'],
    ['Object.seal of the store', (g) => Object.seal(g), 'preventExtensions'],
    ['a member reached through its descriptor', (g) => { Object.getOwnPropertyDescriptor(g, 'cfg').value.a = 2; }, 'a'],
  ];
  for (const [label, write, key] of writes) {
    assert.throws(() => write(kept), { message: `脚本已停止，不再写入变量: ${key}` }, label);
  }
  assert.deepEqual([...stores.global.map], [['box', { n: 1 }], ['k', 1]]);
  assert.deepEqual([...stores.global.set], [{ n: 0 }, 2]);
  assert.equal(stores.global.when.getTime(), 2000);
  assert.deepEqual([stores.global.cfg, Object.isExtensible(stores.global), Object.isExtensible(stores.global.cfg)], [{ a: 1 }, true, true]);
  // Reading goes on as before.
  assert.deepEqual([kept.map.size, kept.map.get('k'), kept.set.has(2), [...kept.map.keys()]], [2, 1, true, ['box', 'k']]);
  assert.deepEqual([kept.when.getTime(), kept.when instanceof Date, JSON.stringify(kept.when), kept.when - 0], [2000, true, '"1970-01-01T00:00:02.000Z"', 2000]);
});

test('code copies what it reads from the stores with structuredClone as it would the data', async () => {
  const box = { n: 1, when: new Date(1000), map: new Map([['k', [1]]]) };
  const stores = newStores({ task: { box } });
  const copy = await createCodeRunner()(
    'const c = structuredClone({ box: scriptVars.box, same: scriptVars.box, list: [scriptVars.box.map] }); c.box.n = 2; return c;', stores);
  assert.deepEqual(copy.box, { n: 2, when: new Date(1000), map: new Map([['k', [1]]]) });
  assert.ok(copy.same === copy.box && copy.list[0] === copy.box.map, 'shared members stay shared');
  assert.notEqual(copy.box.when, box.when);
  assert.deepEqual(stores.task.box, { n: 1, when: new Date(1000), map: new Map([['k', [1]]]) });
  // What the clone refuses for itself it still refuses.
  await assert.rejects(createCodeRunner()('return structuredClone({ f: () => scriptVars.box });', stores), { name: 'DataCloneError' });
});

test('a store that code locked fails the steps that write it, never reporting a value it does not hold', async () => {
  const capture = { type: 'capture', varName: 'x', scope: 'local', command: JSON.stringify({ name: 'browser_evaluate', arguments: { function: '() => 1' } }) };
  for (const step of [{ type: 'setvar', varName: 'x', varValue: '1', scope: 'local' }, capture]) {
    const run = await runSteps([{ type: 'js_exec', code: 'Object.freeze(localVars);' }, step], { stores: newStores(), runCode: createCodeRunner() });
    assert.deepEqual(run.marks, ['done', 'error'], step.type);
    assert.equal(run.outputs.at(-1).ret, '❌ 变量写入失败: x', step.type);
    assert.deepEqual(run.stores.local, {}, step.type);
  }
});

test('what code put in the stores itself stays as it was when its run ended, whatever its timers do', async () => {
  // The code's own objects, kept in two stores and in a map, and a timer
  // that goes on changing them (200 times at most, a second or more).
  const code = (tail) => `
    const progress = { count: 0, steps: [] };
    const marks = new Map([['first', { n: 0 }]]);
    globalVars.progress = progress;
    scriptVars.box = { progress, marks };
    globalVars.byName = new Map();
    globalVars.byName.set('p', progress);
    globalVars.seen.add(progress);
    globalVars.keys.set(marks, 1);
    const timer = setInterval(() => {
      if (progress.count === 200) return clearInterval(timer);
      progress.count++;
      progress.steps.push(progress.count);
      marks.get('first').n++;
    }, 5);
    ${tail}`;
  // The code's own end, once its timer has gone five times.
  const AFTER_5 = 'await new Promise((done) => { const t = setInterval(() => progress.count >= 5 && done(clearInterval(t)), 1); });';
  // [label, how the code runs and ends]
  const cases = [
    ['a run that ends', (stores) => runSteps([{ type: 'js_exec', code: code(AFTER_5) }], { stores, runCode: createCodeRunner() })],
    ['a stopped run', async (stores) => {
      const control = createRunControl();
      const run = runSteps([{ type: 'js_exec', code: code(WAITS_FOREVER) }], { control, stores, runCode: createCodeRunner(), sleep: abortableSleep });
      await until(() => stores.global.progress?.count >= 10);
      control.stop();
      return run;
    }],
    ['a trial whose dialog closed', async (stores) => {
      let closed = false;
      trialStep({ type: 'js_exec', code: code(WAITS_FOREVER) }, { stores, runCode: createCodeRunner(), dismissed: () => closed });
      await until(() => stores.global.progress?.count >= 10);
      closed = true;
      await later(150);
    }],
  ];
  for (const [label, start] of cases) {
    // A set and a map the stores held before the code ran.
    const stores = newStores({ global: { seen: new Set(), keys: new Map() } });
    await start(stores);
    const { progress, byName, seen, keys } = stores.global;
    const atEnd = structuredClone({ progress, box: stores.task.box });
    assert.ok(atEnd.progress.count >= 5 && atEnd.progress.count < 200, `${label}: the stores saw the code's changes while it ran`);
    await later(150);
    assert.deepEqual(structuredClone({ progress: stores.global.progress, box: stores.task.box }), atEnd, label);
    assert.ok(stores.task.box.progress === progress && byName.get('p') === progress && seen.has(progress), `${label}: one object still`);
    assert.ok(keys.has(stores.task.box.marks), `${label}: the map's key is the copy too`);
  }
});

test('what the code of a run still going reads stays in place when the run that stored it ends', async () => {
  const stores = newStores();
  const runner = createCodeRunner();
  const first = new AbortController();
  await runner('globalVars.shared = { n: 0 }; globalVars.alone = { n: 0 };', stores, undefined, first.signal);
  // The code of another run, still going, keeps what it read.
  const kept = await runner('return globalVars.shared;', stores, undefined, new AbortController().signal);
  const alone = stores.global.alone;
  first.abort();
  kept.n = 1;
  assert.equal(stores.global.shared.n, 1);
  assert.notEqual(stores.global.alone, alone, 'what no other run reads is left behind');
});

// Page text as code may store it: JSON.parse makes "__proto__" an own member.
const PARSED_TEXT = '{"__proto__":{"isAdmin":true},"user":"guest"}';
const OWN_PROTO = { value: { isAdmin: true }, writable: true, enumerable: true, configurable: true };

test('data with members named "__proto__", "constructor" or "clear" is left behind as it was, on its own prototype', async () => {
  // The code stores such data and its timer goes on writing its own
  // references (200 times at most); `tail` ends the code.
  const code = (tail) => `
    const profile = JSON.parse(${JSON.stringify(PARSED_TEXT)});
    const list = Object.defineProperty([JSON.parse(${JSON.stringify(PARSED_TEXT)})], '__proto__', ${JSON.stringify(OWN_PROTO)});
    const byName = new Map([['p', JSON.parse(${JSON.stringify(PARSED_TEXT)})]]);
    byName.constructor = Object;
    globalVars.profile = profile;
    globalVars.list = list;
    globalVars.byName = byName;
    globalVars.bare = Object.setPrototypeOf(['x'], null);
    globalVars.seen.clear = () => {};
    globalVars.seen.add(profile);
    let n = 0;
    const timer = setInterval(() => {
      if (++n === 200) return clearInterval(timer);
      profile.user = n;
      list[0].user = n;
      byName.set('n', n);
    }, 5);
    ${tail}`;
  const AFTER_3 = 'await new Promise((done) => { const t = setInterval(() => n >= 3 && done(clearInterval(t)), 1); });';
  // [label, how the code runs and ends]
  const cases = [
    ['a run that ends', (stores) => runSteps([{ type: 'js_exec', code: code(AFTER_3) }], { stores, runCode: createCodeRunner() })],
    ['a stopped run', async (stores) => {
      const control = createRunControl();
      const run = runSteps([{ type: 'js_exec', code: code(WAITS_FOREVER) }], { control, stores, runCode: createCodeRunner(), sleep: abortableSleep });
      await until(() => stores.global.profile?.user >= 3);
      control.stop();
      return run;
    }],
    ['a trial that ends', (stores) => trialStep({ type: 'js_exec', code: code(AFTER_3) }, { stores, runCode: createCodeRunner() })],
  ];
  for (const [label, start] of cases) {
    const stores = newStores({ global: { seen: new Set() } });
    await start(stores);
    const { profile, list, byName, seen, bare } = stores.global;
    const atEnd = { user: profile.user, listUser: list[0].user, map: [...byName] };
    assert.ok(atEnd.user >= 3, `${label}: the code never ran`);
    await later(60);
    assert.deepEqual({ user: profile.user, listUser: list[0].user, map: [...byName] }, atEnd, `${label}: written after the end`);
    assert.deepEqual([seen.size, seen.has(profile)], [1, true], `${label}: the set holds what was left behind`);
    for (const [what, data, keys, prototype] of [
      ['the object', profile, ['__proto__', 'user'], Object.prototype],
      ['the array', list, ['0', '__proto__'], Array.prototype],
      ['the object in the array', list[0], ['__proto__', 'user'], Object.prototype],
      ['the object in the map', byName.get('p'), ['__proto__', 'user'], Object.prototype],
    ]) {
      assert.deepEqual([Object.keys(data), data.__proto__, Object.getPrototypeOf(data) === prototype, data.isAdmin],
        [keys, { isAdmin: true }, true, undefined], `${label}: ${what}`);
    }
    assert.deepEqual([Object.getPrototypeOf(bare), Object.keys(bare)], [null, ['0']], `${label}: an array on no prototype`);
  }
});

test('a later run\'s ended code cannot write into data that has a member named "__proto__"', async () => {
  const stores = newStores();
  const runner = createCodeRunner();
  const first = new AbortController();
  await runner(`globalVars.profile = JSON.parse(${JSON.stringify(PARSED_TEXT)});`, stores, undefined, first.signal);
  first.abort();
  let over = null;
  const kept = await runner('return globalVars.profile;', stores, () => over, new AbortController().signal);
  over = '脚本已停止';
  assert.throws(() => { kept.user = 'changed'; }, { message: '脚本已停止，不再写入变量: user' });
  assert.throws(() => { kept.__proto__.isAdmin = false; }, { message: '脚本已停止，不再写入变量: isAdmin' });
  assert.deepEqual([stores.global.profile.user, stores.global.profile.__proto__], ['guest', { isAdmin: true }]);
});

test('structuredClone of what code reads gives what it gives of the data, members named "__proto__" kept', async () => {
  const parsed = () => JSON.parse(PARSED_TEXT);
  // [label, the stored value]
  const cases = [
    ['an object', parsed()],
    ['an object in an object', { inner: parsed() }],
    ['an array', Object.defineProperty([parsed()], '__proto__', OWN_PROTO)],
    ['a map', new Map([[parsed(), parsed()]])],
    ['a set', new Set([parsed()])],
  ];
  for (const [label, value] of cases) {
    const stores = newStores({ task: { value } });
    const copy = await createCodeRunner()('return structuredClone(scriptVars.value);', stores);
    assert.deepStrictEqual(copy, structuredClone(value), label);
  }
});
