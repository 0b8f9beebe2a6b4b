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
