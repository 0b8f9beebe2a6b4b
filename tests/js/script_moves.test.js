'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  moveStep, insertStep, swapStep, moveStepOut, appendToBody, NESTING_LIMIT,
} = require('../../dist/common/script_moves.js');
const { MAX_SCRIPT_DEPTH, scriptShape } = require('../../dist/common/steps.js');

const c = (text) => ({ type: 'comment', text });
// 0 P, 1 loop L [a, b], 2 Q, 3 if I [x] else [], 4..9 fillers, 10 R
const script = () => [
  c('P'),
  { type: 'loop', times: 3, steps: [c('a'), c('b')] },
  c('Q'),
  { type: 'if', condition: '', steps: [c('x')], elseSteps: [] },
  c('4'), c('5'), c('6'), c('7'), c('8'), c('9'),
  { type: 'loop', times: 2, steps: [] },
];
const texts = (list) => list.map((s) => s.text ?? s.type);
const between = (pathStr, position, owner, subtype) => ({ type: 'between', position, pathStr, parentPathStr: owner, subtype });
const nested = (owner, subtype = 'steps') => ({ type: 'nested', parentPathStr: owner, subtype });
const listEnd = (pathStr, owner, subtype) => ({ type: 'list-end', position: 'after', pathStr, parentPathStr: owner, subtype });

test('moves into and out of boxes, and within lists', () => {
  const cases = [
    { what: 'P after Q', from: '0', to: between('2', 'after'), top: ['loop', 'Q', 'P', 'if'], message: '已移动步骤位置' },
    { what: 'Q before P', from: '2', to: between('0', 'before'), top: ['Q', 'P', 'loop', 'if'] },
    { what: 'P onto itself', from: '0', to: between('0', 'after'), top: ['P', 'loop', 'Q', 'if'] },
    { what: 'P into loop body', from: '0', to: nested('1'), check: (s) => assert.deepEqual(texts(s[0].steps), ['a', 'b', 'P']),
      message: '已将步骤移动到循环中' },
    { what: 'a out to the top level', from: '1/steps/0', to: between('2', 'before'),
      check: (s) => { assert.deepEqual(texts(s[1].steps), ['b']); assert.deepEqual(texts(s.slice(0, 4)), ['P', 'loop', 'a', 'Q']); } },
    { what: 'a into an empty else box', from: '1/steps/0', to: nested('3', 'elseSteps'),
      check: (s) => assert.deepEqual(texts(s[3].elseSteps), ['a']), message: '已将步骤移动到else分支中' },
    { what: 'Q between a and b', from: '2', to: between('1/steps/0', 'after', '1', 'steps'),
      check: (s) => assert.deepEqual(texts(s[1].steps), ['a', 'Q', 'b']) },
    { what: 'b to the end of its own list', from: '1/steps/0', to: listEnd('1/steps/1', '1', 'steps'),
      check: (s) => assert.deepEqual(texts(s[1].steps), ['b', 'a']) },
    { what: 'P into the if branch', from: '0', to: nested('3'), message: '已将步骤移动到if分支中',
      check: (s) => assert.deepEqual(texts(s[2].steps), ['x', 'P']) },
    { what: 'step 1 into step 10', from: '1', to: nested('10'),
      check: (s) => { assert.equal(s.length, 10); assert.deepEqual(texts(s[9].steps), ['loop']); } },
  ];
  for (const { what, from, to, top, check, message } of cases) {
    const s = script();
    const outcome = moveStep(s, from, to);
    assert.equal(outcome.changed, true, what);
    if (message) assert.equal(outcome.message, message, what);
    if (top) assert.deepEqual(texts(s.slice(0, 4)), top, what);
    check?.(s);
  }
});

test('refused moves leave the script deep-equal', () => {
  const cases = [
    ['a loop into itself', '1', nested('1')],
    ['a loop between rows of its own body', '1', between('1/steps/0', 'after', '1', 'steps')],
    ['a loop to the end of its own body', '1', listEnd('1/steps/1', '1', 'steps')],
    ['a loop into a descendant box', '1', nested('1/steps/0')],
    ['a stale source', '12', between('0', 'before')],
    ['a stale source inside a box', '1/steps/5', between('0', 'before')],
    ['a damaged source', '1/steps/', between('0', 'before')],
    ['an empty source never means step 0', '', between('2', 'after')],
    ['a stale row', '0', between('11', 'before')],
    ['a row of another list', '0', between('1/steps/0', 'before', '3', 'steps')],
    ['a stale owner', '0', nested('20')],
    ['an owner with a damaged list', '2', nested('0')],
    ['no target', '0', null],
    ['an unknown kind of target', '0', { type: 'elsewhere', pathStr: '2' }],
  ];
  for (const [what, from, to] of cases) {
    const s = script();
    if (what === 'an owner with a damaged list') s[0].steps = 'no list';
    const before = structuredClone(s);
    assert.equal(moveStep(s, from, to).changed, false, what);
    assert.deepEqual(s, before, what);
  }
});

test('inserts from the function tree', () => {
  const cases = [
    { to: between('1/steps/0', 'after', '1', 'steps'), at: (s) => s[1].steps[1], message: '已将命令插入到指定位置' },
    { to: listEnd('1/steps/1', '1', 'steps'), at: (s) => s[1].steps[2] },
    { to: nested('3', 'elseSteps'), at: (s) => s[3].elseSteps[0], message: '已将命令添加到else分支中' },
    { to: nested('10'), at: (s) => s[10].steps[0], message: '已将命令添加到循环中' },
    { to: between('0', 'before'), at: (s) => s[0] },
    { to: listEnd('10'), at: (s) => s[11] },
  ];
  for (const { to, at, message } of cases) {
    const s = script();
    const step = c('new');
    const outcome = insertStep(s, step, to);
    assert.equal(outcome.changed, true, JSON.stringify(to));
    assert.equal(at(s), step, JSON.stringify(to));
    if (message) assert.equal(outcome.message, message);
  }
  const s = script();
  assert.equal(insertStep(s, c('new'), nested('30')).changed, false);
  assert.deepEqual(s, script());
});

test('row actions: up, down, out, add to a body', () => {
  const s = script();
  assert.equal(swapStep(s, '0', -1), false);
  assert.equal(swapStep(s, '10', 1), false);
  assert.equal(swapStep(s, '1/steps/1', -1), true);
  assert.deepEqual(texts(s[1].steps), ['b', 'a']);
  assert.equal(moveStepOut(s, '1/steps/1'), true);
  assert.deepEqual(texts(s.slice(0, 3)), ['P', 'loop', 'a']);
  assert.equal(moveStepOut(s, '0'), false);
  assert.equal(moveStepOut(s, '1/steps/9'), false);

  const deep = [{ type: 'loop', steps: [{ type: 'if', steps: [], elseSteps: [c('e')] }, c('after')] }];
  assert.equal(moveStepOut(deep, '0/steps/0/elseSteps/0'), true);
  assert.deepEqual(texts(deep[0].steps), ['if', 'e', 'after']);

  const bodies = [{ type: 'if' }, c('plain')];
  assert.deepEqual(appendToBody(bodies, '0', c('n')), { changed: true, message: '' });
  assert.deepEqual(texts(bodies[0].steps), ['n']);
  assert.deepEqual(appendToBody(bodies, '1', c('n')), { changed: false, message: '' });
});

test('nothing built by hand nests deeper than a script may be loaded', () => {
  // A chain of loops whose innermost body is at the last allowed level and
  // holds a loop without a body.
  const chain = () => {
    const top = { type: 'loop', steps: [] };
    let inner = top;
    for (let level = 3; level <= MAX_SCRIPT_DEPTH; level++) {
      const next = { type: 'loop', steps: [] };
      inner.steps.push(next);
      inner = next;
    }
    inner.steps.push({ type: 'loop' });
    return [top, c('free'), { type: 'loop', steps: [c('x')] }];
  };
  const innermost = Array.from({ length: MAX_SCRIPT_DEPTH - 2 }, () => '0/steps').join('/') + '/0';
  const cases = [
    ['a plain step into the innermost body', (s) => insertStep(s, c('n'), nested(innermost)), true],
    ['a loop into the innermost body', (s) => insertStep(s, { type: 'loop', steps: [] }, nested(innermost)), false],
    ['a plain step moved in', (s) => moveStep(s, '1', nested(innermost)), true],
    ['a loop moved in', (s) => moveStep(s, '2', nested(innermost)), false],
    ['a step added to the innermost body', (s) => appendToBody(s, innermost, c('n')), true],
    ['a step added to the loop in it', (s) => appendToBody(s, `${innermost}/steps/0`, c('n')), false],
  ];
  for (const [what, act, fits] of cases) {
    const s = chain();
    assert.equal(scriptShape(s), 'ok', what);
    const before = JSON.stringify(s);
    const outcome = act(s);
    assert.equal(outcome.changed, fits, what);
    if (fits) assert.equal(scriptShape(s), 'ok', what);
    else assert.deepEqual([outcome.message, JSON.stringify(s)], [NESTING_LIMIT, before], what);
  }
});
