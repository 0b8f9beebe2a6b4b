'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  parseStepPath, formatStepPath, getItemByPath, removeItemByPath, locateStep, isSameOrInside,
  isScript, scriptShape, fillAsyncDefaults, MAX_SCRIPT_DEPTH,
} = require('../../dist/common/steps.js');

const script = () => [
  { type: 'comment', text: 'zero' },
  { type: 'loop', times: 2, steps: [{ type: 'wait', seconds: 1 }, { type: 'if', condition: 'x', steps: [], elseSteps: [{ type: 'comment', text: 'deep' }] }] },
  { type: 'if', condition: 'y', steps: 'not a list' },
];

test('step paths: digits and list words only', () => {
  const cases = [
    ['0', [0]],
    ['1/steps/1/elseSteps/0', [1, 'steps', 1, 'elseSteps', 0]],
    ['10', [10]],
    ['', null], ['/', null], ['1/', null], ['/1', null], ['1//0', null],
    ['-1', null], ['1.5', null], [' 1', null], ['1e2', null], ['0x1', null], ['NaN', null],
    ['99999999999999999999', null],
    ['1/steps', null], ['1/body/0', null], ['1/constructor/0', null], ['1/steps/a', null],
    [0, null], [null, null], [['0'], null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseStepPath(text), expected, String(text));
  assert.equal(formatStepPath([1, 'steps', 0]), '1/steps/0');
  assert.equal(formatStepPath([1, 'x']), '');
});

test('a damaged or stale path addresses nothing, never step 0', () => {
  const paths = ['', 'x', '-0', '0/steps/0', '3', '1/steps/2', '1/elseSteps/0', '2/steps/0', '1/steps/1/steps/0', [], [0, 'steps'], ['0']];
  for (const path of paths) {
    const items = script();
    assert.equal(getItemByPath(items, path), null, JSON.stringify(path));
    assert.equal(removeItemByPath(items, path), null, JSON.stringify(path));
    assert.deepEqual(items, script(), JSON.stringify(path));
  }
  assert.equal(getItemByPath('not a script', '0'), null);
});

test('paths reach steps at any depth', () => {
  const items = script();
  assert.equal(getItemByPath(items, '0').text, 'zero');
  assert.equal(getItemByPath(items, [1, 'steps', 1, 'elseSteps', 0]).text, 'deep');
  const at = locateStep(items, '1/steps/0');
  assert.equal(at.list, items[1].steps);
  assert.equal(at.index, 0);
  assert.deepEqual(removeItemByPath(items, '1/steps/1/elseSteps/0'), { type: 'comment', text: 'deep' });
  assert.deepEqual(items[1].steps[1].elseSteps, []);
});

test('inside compares pieces, not text', () => {
  const cases = [
    ['10', '1', false], ['1/steps/0', '1', true], ['1', '1', true], ['1', '1/steps/0', false],
    ['1/elseSteps/0', '1/steps/0', false], ['1/steps/0/steps/3', '1/steps/0', true], ['bad', '1', false],
  ];
  for (const [path, ancestor, expected] of cases) assert.equal(isSameOrInside(path, ancestor), expected, `${path} in ${ancestor}`);
});

test('script shape', () => {
  const cyclic = [{ type: 'loop', steps: [] }];
  cyclic[0].steps = cyclic;
  const nested = (levels) => {
    let list = [{ type: 'comment' }];
    for (let i = 1; i < levels; i++) list = [{ type: 'loop', steps: list }];
    return list;
  };
  const cases = [
    [[], true],
    [script().slice(0, 2), true],
    [script(), false],
    [[null], false],
    [[{ type: 5 }], false],
    [[{ text: 'no type' }], false],
    [[{ type: 'loop', steps: [[]] }], false],
    [[{ type: 'if', steps: [], elseSteps: null }], false],
    [{ type: 'comment' }, false],
    [cyclic, false],
  ];
  cases.forEach(([value, expected], i) => assert.equal(isScript(value), expected, `case ${i}`));
  const deepMalformed = nested(MAX_SCRIPT_DEPTH + 2);
  deepMalformed.push(null);
  const shapes = [
    [nested(100000), 'too-deep'],
    [deepMalformed, 'malformed'],
    [[null], 'malformed'],
  ];
  shapes.forEach(([value, expected], i) => assert.equal(scriptShape(value), expected, `shape ${i}`));
});

// `count` loops, each in the body of the one before; the innermost one's
// members come from `innermost`.
function containers(count, innermost) {
  let step = { type: 'loop', ...innermost };
  for (let i = 1; i < count; i++) step = { type: 'loop', steps: [step] };
  return [step];
}

test('the nesting limit counts containers, whether their lists are empty, absent or hold steps', () => {
  const bodies = [
    ['no body', {}],
    ['an empty body', { steps: [] }],
    ['a body of one step', { steps: [{ type: 'comment' }] }],
    ['a condition with both branches empty', { type: 'if', steps: [], elseSteps: [] }],
    ['a condition with a step in its else branch', { type: 'if', elseSteps: [{ type: 'wait' }] }],
  ];
  for (const [what, innermost] of bodies) {
    for (const [count, shape] of [[MAX_SCRIPT_DEPTH, 'ok'], [MAX_SCRIPT_DEPTH + 1, 'too-deep']]) {
      assert.equal(scriptShape(containers(count, innermost)), shape, `${count} containers, the innermost with ${what}`);
    }
  }
  // A step of another kind that holds a list is counted the same way.
  assert.equal(scriptShape(containers(MAX_SCRIPT_DEPTH, { steps: [{ type: 'comment', steps: [] }] })), 'too-deep');
});

test('async defaults at every depth, kept where set', () => {
  const items = fillAsyncDefaults([
    { type: 'loop', async: true, steps: [{ type: 'wait' }, { type: 'if', steps: [{ type: 'comment' }], elseSteps: 'x' }] },
    null,
  ]);
  assert.equal(items[0].async, true);
  assert.equal(items[0].steps[0].async, false);
  assert.equal(items[0].steps[1].async, false);
  assert.equal(items[0].steps[1].steps[0].async, false);
  assert.equal(items[1], null);
});
