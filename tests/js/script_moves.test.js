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
    ['an owner with a damaged list', '2', nested('0'), (s) => { s[0].steps = 'no list'; }],
    ['an owner that is no loop or condition', '0', nested('2')],
    ['a stale row in a branch the owner lacks', '0', between('3/elseSteps/0', 'before', '3', 'elseSteps'), (s) => { delete s[3].elseSteps; }],
    ['no target', '0', null],
    ['an unknown kind of target', '0', { type: 'elsewhere', pathStr: '2' }],
  ];
  for (const [what, from, to, prepare] of cases) {
    const s = script();
    prepare?.(s);
    const before = structuredClone(s);
    assert.equal(moveStep(s, from, to).changed, false, what);
    assert.deepEqual(s, before, what);
  }
});

test('a step released where it already is stays there without a word', () => {
  const cases = [
    ['P before itself', '0', between('0', 'before')],
    ['P after itself', '0', between('0', 'after')],
    ['P before the loop after it', '0', between('1', 'before')],
    ['b after itself in the body', '1/steps/1', between('1/steps/1', 'after', '1', 'steps')],
    ['b at the end of its own body', '1/steps/1', listEnd('1/steps/1', '1', 'steps')],
    ['b into the body it ends', '1/steps/1', nested('1')],
  ];
  for (const [what, from, to] of cases) {
    const s = script();
    assert.deepEqual(moveStep(s, from, to), { changed: false, message: '' }, what);
    assert.deepEqual(s, script(), what);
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

// The path of the k-th of a chain of loops at the script's first place (k from 1).
const chainPath = (k) => Array(k).fill('0').join('/steps/');

test('an edit is refused exactly when it would make a script too deep to load, and a refusal changes nothing', () => {
  // A chain of containers as deep as a script may be: the last one has no
  // body member at all; the one before it is a condition with an empty else branch.
  const chain = () => {
    let top = { type: 'if', steps: [{ type: 'loop' }], elseSteps: [] };
    for (let k = MAX_SCRIPT_DEPTH - 2; k >= 1; k--) top = { type: 'loop', steps: [top] };
    return [top, c('free'), { type: 'loop', steps: [c('x')] }, { type: 'if' }];
  };
  const last = chainPath(MAX_SCRIPT_DEPTH);
  const beforeLast = chainPath(MAX_SCRIPT_DEPTH - 1);
  const cases = [
    ['a plain step dropped into the last body, which is made for it', (s) => insertStep(s, c('n'), nested(last)), true],
    ['a loop dropped into the last body', (s) => insertStep(s, { type: 'loop', steps: [] }, nested(last)), false],
    ['a loop dropped at the end of the last body', (s) => insertStep(s, { type: 'loop' }, listEnd('x', last, 'steps')), false],
    ['a loop without a body into the else branch before it', (s) => insertStep(s, { type: 'loop' }, nested(beforeLast, 'elseSteps')), true],
    ['a condition with empty branches next to the last', (s) => insertStep(s, { type: 'if', steps: [], elseSteps: [] }, between(last, 'after', beforeLast, 'steps')), true],
    ['a loop holding a loop next to the last', (s) => insertStep(s, { type: 'loop', steps: [{ type: 'loop' }] }, nested(beforeLast)), false],
    ['a plain step moved into the last body', (s) => moveStep(s, '1', nested(last)), true],
    ['a loop with a body moved into the last body', (s) => moveStep(s, '2', nested(last)), false],
    ['a condition without branches moved into the last body', (s) => moveStep(s, '3', nested(last)), false],
    ['a loop with a body moved next to the last', (s) => moveStep(s, '2', nested(beforeLast)), true],
    ['a step added to the last body with its row button', (s) => appendToBody(s, last, c('n')), true],
    ['a loop added to the last body', (s) => appendToBody(s, last, { type: 'loop' }), false],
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
