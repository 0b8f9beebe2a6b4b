'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  getVarScopePrefix, stripVarPrefix, resolveVariableExpr, resolveVariableExprJson,
  parseNumericValue, referenceLookup, writeVariable, writeFoundElement,
} = require('../../dist/common/variables.js');

function makeStores() {
  return {
    task: { foundRef: 'task', onlyTask: 't', one: '1', undef: undefined, 'x.__ref': 'e4', 'x.__target': '#x' },
    local: { foundRef: 'local', undef: 'local-undef', '@.x.__ref': 'never' },
    global: { foundRef: 'global', onlyGlobal: 'g', n: 5, obj: { a: 1 }, big: 7n, inf: 'Infinity', garbage: 'abc' },
  };
}

test('scope precedence, prefixes, side entries and missing names', () => {
  const stores = makeStores();
  const cases = [
    ['foundRef', 'task'],
    ['@.foundRef', 'task'],
    ['@@.foundRef', 'local'],
    ['@@@.foundRef', 'global'],
    ['onlyGlobal', 'g'],
    ['@.onlyGlobal', undefined],
    ['@@.onlyTask', undefined],
    ['undef', 'local-undef'],
    ['missing', undefined],
    ['x.ref', 'e4'],
    ['x.target', '#x'],
    ['@.x.ref', undefined],
    ['y.target', undefined],
    ['constructor', undefined],
    ['__proto__', undefined],
    ['toString', undefined],
    ['@@@.hasOwnProperty', undefined],
    ['x.__proto__.ref', undefined],
  ];
  for (const [expr, expected] of cases) assert.equal(resolveVariableExpr(expr, stores), expected, expr);
});

test('stores of any make resolve only their own entries', () => {
  const bare = Object.create(null);
  bare.v = 'bare';
  const inherited = Object.create({ v: 'from prototype' });
  const cases = [
    [{ task: bare }, 'bare'],
    [{ task: inherited }, undefined],
    [{ task: null, local: undefined, global: 'text' }, undefined],
    [undefined, undefined],
    [{ task: { get v() { throw new Error('getter'); } } }, undefined],
  ];
  for (const [stores, expected] of cases) assert.equal(resolveVariableExpr('v', stores), expected);
});

test('command splicing text of a reference', () => {
  const stores = makeStores();
  const cases = [['n', '5'], ['one', '1'], ['obj', '{"a":1}'], ['big', '7'], ['missing', 'undefined'], ['foundRef', 'task']];
  for (const [expr, expected] of cases) assert.equal(resolveVariableExprJson(expr, stores), expected, expr);
});

test('scope prefixes', () => {
  assert.deepEqual(['global', 'local', 'task', 'other', undefined].map(getVarScopePrefix), ['@@@.', '@@.', '@.', '@.', '@.']);
  const names = [['@@@.a', 'a'], ['@@.a', 'a'], ['@.a', 'a'], ['@@@@.a', '@@@@.a'], ['@@@.@.a', '@.a'], ['a.@.b', 'a.@.b'], ['plain', 'plain'], ['', '']];
  for (const [typed, stored] of names) assert.equal(stripVarPrefix(typed), stored, typed);
});

test('writing variables: prefix dropped, empty names refused, __proto__ is a name', () => {
  const stores = { task: {}, local: {}, global: {} };
  assert.equal(writeVariable(stores, 'local', ' @@.count ', '3'), true);
  assert.equal(writeVariable(stores, 'global', '@@@.', 'x'), false);
  assert.equal(writeVariable(stores, 'task', '   ', 'x'), false);
  assert.equal(writeVariable(stores, 'task', '__proto__', '{"polluted":1}'), true);
  assert.equal(writeVariable(stores, 'nonsense', 'v', 'task value'), true);
  assert.deepEqual(stores.local, { count: '3' });
  assert.equal(Object.getPrototypeOf(stores.task), Object.prototype);
  assert.equal(resolveVariableExpr('__proto__', stores), '{"polluted":1}');
  assert.equal(resolveVariableExpr('@.v', stores), 'task value');
  assert.equal(writeVariable({ task: Object.freeze({}) }, 'task', 'v', 1), false);
});

test('an element search replaces the side entries of the one before', () => {
  const stores = { task: {}, local: {}, global: {} };
  writeFoundElement(stores, 'btn', { ref: 'e5', selector: '#su' });
  writeFoundElement(stores, '@.btn', { selector: '.b >> nth=1' });
  assert.deepEqual(stores.task, { btn: '.b >> nth=1', 'btn.__type': 'target', 'btn.__target': '.b >> nth=1' });
  const lookup = referenceLookup(stores);
  assert.equal(lookup.sideEntry('btn', 'ref'), undefined);
  assert.equal(lookup.sideEntry('btn', 'target'), '.b >> nth=1');
  assert.equal(lookup.sideEntry('btn', 'type'), 'target');
  assert.equal(lookup.sideEntry('btn', 'constructor'), undefined);
  assert.equal(lookup.resolve('btn'), '.b >> nth=1');
});

test('numeric fields give a finite number or null', () => {
  const stores = makeStores();
  const cases = [
    [5, 5], [-1, -1], [Infinity, null], [NaN, null],
    ['3', 3], ['2.5', 2.5], ['-1', -1], ['+4', 4], ['.5', 0.5], [' 7', 7], ['12abc', 12], ['1e3', 1000],
    ['abc', null], ['', null], ['Infinity', null], ['-Infinity', null], ['1e999', null], ['0x10', 0],
    ['${@.one}', 1], [' ${one} ', 1], ['${@@@.n}', 5], ['${big}', 7],
    ['${missing}', null], ['${garbage}', null], ['${inf}', null], ['${obj}', null], ['${one}${one}', null],
    [null, null], [undefined, null], [true, null], [{}, null],
  ];
  for (const [value, expected] of cases) assert.equal(parseNumericValue(value, stores), expected, String(value));
});

// js_exec code and the stores: a live run works on the stored data itself,
// code whose run has ended writes none of it.
const { createCodeRunner } = require('../../dist/common/page_code.js');
const { runSteps, newStores } = require('./run_support.js');

// Runs `code` as one step of a run: gives its value and end(), the run's end.
async function liveRun(code, stores) {
  const over = new AbortController();
  const closed = () => (over.signal.aborted ? '脚本执行完成' : null);
  const value = await createCodeRunner()(code, stores, closed, over.signal);
  return { value, end: () => over.abort() };
}

test('a live run reads back what it stored, and native methods work on what it reads', async () => {
  // [label, code, what it returns]
  const cases = [
    ['an object', 'const x = { a: 1 }; globalVars.o = x; return globalVars.o === x;', true],
    ['an array', 'const x = [1]; scriptVars.o = x; return scriptVars.o === x;', true],
    ['a map', 'const x = new Map(); localVars.o = x; return localVars.o === x;', true],
    ['a date', 'const x = new Date(0); globalVars.o = x; return globalVars.o === x;', true],
    ['an object in a stored array', 'const x = { a: 1 }; globalVars.l2 = [x]; return globalVars.l2.indexOf(x);', 0],
    ['an object in a stored map', 'const x = {}; globalVars.m2 = new Map([[x, 1]]); return globalVars.m2.get(x);', 1],
    ['a stored object read twice', 'const a = globalVars.cfg; return a === globalVars.cfg;', true],
    ['a stored date', 'return Date.prototype.getTime.call(globalVars.when);', 5],
    ['a stored map', "return Map.prototype.get.call(globalVars.byName, 'k');", 'v'],
    ['a stored set', 'return Set.prototype.has.call(globalVars.seen, 2);', true],
    ['an object of its own holding a stored one', 'const x = { inner: globalVars.cfg }; globalVars.x = x; return x.inner === globalVars.cfg;', true],
  ];
  for (const [label, code, expected] of cases) {
    const stores = newStores({ global: { cfg: { n: 1 }, when: new Date(5), byName: new Map([['k', 'v']]), seen: new Set([2]) } });
    const run = await liveRun(code, stores);
    run.end();
    assert.equal(run.value, expected, label);
  }
});

test('what an ended run left in the stores takes a later run\'s writes', async () => {
  const stores = newStores({ global: { p: { kind: 'base' } } });
  await runSteps([{ type: 'js_exec', code: 'globalVars.child = Object.create(globalVars.p); globalVars.list = [globalVars.p];' }],
    { stores, runCode: createCodeRunner() });
  const later = await runSteps([{ type: 'js_exec', code: 'globalVars.child.fresh = 1; globalVars.list[0].n = 2;' }],
    { stores, runCode: createCodeRunner() });
  assert.deepEqual(later.marks, ['done']);
  assert.deepEqual([stores.global.child.fresh, stores.global.child.kind, stores.global.list[0].n], [1, 'base', 2]);
});

test('what ended code holds from its live run writes nothing into the stores', async () => {
  // [label, code keeping a reference, the write it makes after its end, where the store would show it]
  const cases = [
    ['a stored object it read', 'const held = globalVars.cfg;', 'held.n = 2;', (g) => g.cfg.n],
    ['an object inside one it read', 'const held = globalVars.box.inner;', 'held.n = 2;', (g) => g.box.inner.n],
    ['a stored map it read', 'const held = globalVars.byName;', "held.set('k', 2);", (g) => g.byName.get('k')],
    ['a stored date it read', 'const held = globalVars.when;', 'held.setTime(2);', (g) => g.when.getTime()],
    ['a stored object it put inside its own', 'const held = { inner: globalVars.cfg }; globalVars.x = held;', 'held.inner.n = 2;', (g) => g.cfg.n],
    ['a stored object shared with one it never read', 'const held = globalVars.box.inner;', 'held.n = 2;', (g) => g.other.inner.n],
  ];
  for (const [label, keep, write, shown] of cases) {
    const inner = { n: 1 };
    const stores = newStores({ global: { cfg: { n: 1 }, box: { inner }, other: { inner }, byName: new Map([['k', 1]]), when: new Date(1) } });
    const run = await liveRun(`${keep} return () => { ${write} };`, stores);
    run.end();
    // Refused, or written into what the stores no longer hold.
    try { run.value(); } catch {}
    assert.equal(shown(stores.global), 1, label);
  }
});
