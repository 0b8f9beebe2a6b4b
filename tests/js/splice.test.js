'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spliceText, spliceCommandText, findReferences } = require('../../dist/common/splice.js');
const { referenceLookup } = require('../../dist/common/variables.js');

const resolveFrom = (values) => (expr) => (Object.hasOwn(values, expr) ? values[expr] : undefined);

test('inserted values are never expanded again', () => {
  const values = ['$&', "$'", '$`', '$1', '$$', '${y}', '$foundRef', '${v}'];
  const resolve = (expr) => (expr === 'y' || expr === 'foundRef' ? 'EXPANDED' : values[Number(expr)]);
  for (const [i, value] of values.entries()) {
    assert.equal(spliceText(`<\${${i}}>`, resolve), `<${value}>`, value);
    assert.equal(spliceCommandText(`<\${${i}}>`, resolve), `<${value}>`, value);
  }
});

test('values that must not throw', () => {
  const cyclic = { name: 'c' };
  cyclic.self = cyclic;
  const cyclicList = [1];
  cyclicList.push(cyclicList);
  const bare = Object.assign(Object.create(null), { a: 1 });
  const hostile = { toString() { throw new Error('toString'); }, toJSON() { throw new Error('toJSON'); } };
  const shared = { k: 1 };
  // [value, text splicing, command splicing]
  const cases = [
    [10n, '10', '10'],
    [{ n: 10n }, '[object Object]', '{"n":"10"}'],
    [cyclic, '[object Object]', '{"name":"c","self":"[Circular]"}'],
    [cyclicList, '1,', '[1,"[Circular]"]'],
    [bare, '[object Object]', '{"a":1}'],
    [hostile, '[object Object]', '[object Object]'],
    [{ a: shared, b: shared }, '[object Object]', '{"a":{"k":1},"b":{"k":1}}'],
    [Symbol('s'), 'Symbol(s)', 'Symbol(s)'],
    [null, 'null', 'null'],
    [false, 'false', 'false'],
  ];
  for (const [value, text, command] of cases) {
    const resolve = () => value;
    assert.equal(spliceText('${v}', resolve), text, text);
    assert.equal(spliceCommandText('${v}', resolve), command, command);
  }
  const throwing = () => { throw new Error('resolve'); };
  assert.equal(spliceText('a ${v}', throwing), 'a ${v}');
  assert.equal(spliceCommandText('a ${v}', throwing), 'a undefined');
  assert.equal(spliceText(undefined, throwing), '');
});

test('missing references: text keeps them, commands say undefined', () => {
  const resolve = resolveFrom({ a: 'A' });
  assert.equal(spliceText('${a} ${b} ${}', resolve), 'A ${b} ${}');
  assert.equal(spliceCommandText('${a} ${b}', resolve), 'A undefined');
  assert.equal(spliceCommandText('"${a} ${b}"', resolve, { keepMissing: true }), '"A ${b}"');
});

test('inside JSON strings values go in escaped, outside as they are', () => {
  const resolve = resolveFrom({ q: 'say "hi"', bs: 'C:\\dir\\', nl: 'a\nb', tag: '</script><img src=x onerror=alert(1)>', n: '5', o: { k: 'v' } });
  const cases = [
    ['{"t":"${q}"}', { t: 'say "hi"' }],
    ['{"t":"${bs}"}', { t: 'C:\\dir\\' }],
    ['{"t":"${nl}"}', { t: 'a\nb' }],
    ['{"t":"${tag}"}', { t: '</script><img src=x onerror=alert(1)>' }],
    ['{"t":"${o}"}', { t: '{"k":"v"}' }],
    ['{"t":"a\\"${q}\\\\","u":"${q}"}', { t: 'a"say "hi"\\', u: 'say "hi"' }],
    ['{"n":${n},"o":${o}}', { n: 5, o: { k: 'v' } }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(JSON.parse(spliceCommandText(text, resolve)), expected, text);
});

test('conditions: quotes of either kind around references', () => {
  const stores = { task: { name: "O'Neil \"x\"" }, local: {}, global: { timePeriod: '上午', n: 5 } };
  const { resolve } = referenceLookup(stores);
  assert.equal(spliceCommandText("'${@@@.timePeriod}' === '上午'", resolve), "'上午' === '上午'");
  assert.equal(spliceCommandText('${@@@.n} > 3', resolve), '5 > 3');
  assert.equal(spliceCommandText('"${name}" === "x"', resolve), '"O\'Neil \\"x\\"" === "x"');
});

test('references in order of appearance', () => {
  assert.deepEqual(findReferences('${@.a} + ${b.ref} ${} ${@@@.a}'), ['@.a', 'b.ref', '@@@.a']);
  assert.deepEqual(findReferences(null), []);
});
