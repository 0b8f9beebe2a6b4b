'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { fakePage } = require('./fake_page.js');
const { evaluateReply, newStores, runSteps, textReply, trialStep } = require('./run_support.js');
const { selectionIndex } = require('../../dist/common/element_search.js');

// The page of the table: an input kw, a button su, three .btn, a
// hidden element with only a class, an id 1abc, a name holding quotes and
// "[ref=", a wrapper sharing its child's box, an SVG icon, a frame element.
const PAGE = [
  { tag: 'INPUT', type: 'text', id: 'kw', name: 'wd', role: 'textbox', ref: 'e2', box: [8, 10, 100, 20] },
  { tag: 'BUTTON', type: 'submit', id: 'su', className: 'btn s_btn', role: 'button', text: '百度一下', ref: 'e3', box: [120, 10, 60, 20] },
  { tag: 'BUTTON', type: 'submit', className: 'btn', role: 'button', text: 'A', ref: 'e5', box: [8, 40, 30.4, 20] },
  { tag: 'BUTTON', type: 'submit', className: 'btn', role: 'button', text: 'B', ref: 'e6', box: [40, 40, 30, 20] },
  { tag: 'BUTTON', type: 'submit', className: 'btn', role: 'button', text: 'C', ref: 'e7', box: [72, 40, 30, 20] },
  { tag: 'DIV', className: 'ghost' },
  { tag: 'P', className: 'cssonly' },
  { tag: 'P', className: 'cssonly', text: 'second' },
  { tag: 'DIV', id: '1abc', text: 'one', ref: 'e8', box: [8, 70, 200, 18] },
  { tag: 'BUTTON', type: 'button', role: 'button', text: 'say "hi" [ref=e1]', ref: 'e10', box: [8, 90, 80, 20] },
  { tag: 'DIV', className: 'wrap', box: [8, 120, 40, 20] },
  { tag: 'BUTTON', type: 'button', role: 'button', text: 'W', ref: 'e11', box: [8, 120, 40, 20] },
  { tag: 'svg', className: 'icon', role: 'img', ref: 'e12', box: [60, 120, 16, 16] },
  { tag: 'BUTTON', type: 'submit', className: 'inframe', role: 'button', text: 'F', ref: 'f1e2', box: [8, 8, 20, 20], frame: true },
];

const findStep = (filters, varName = 'v') => ({ type: 'find_element', filters, varName });

test('element search: stored value and side entries, run and trial alike', async () => {
  // [label, filters, { value, ref, target } or null (not found), checks by
  // ref (the frame's button is a candidate whenever no text rules it out, and
  // the button W, dropped, is asked for its log line since the wrapper shares
  // its box; the fresh snapshot keeps the verdicts of the first)]
  const cases = [
    ['role and id', { role: 'textbox', id: 'kw' }, { value: 'e2', ref: 'e2' }, 0],
    ['id only: every element a candidate', { id: 'su' }, { value: 'e3', ref: 'e3' }, 2],
    ['class contained, second match', { className: 'btn', selectIndex: 1 }, { value: 'e5', ref: 'e5' }, 2],
    ['role, class and the last index', { role: 'button', className: 'btn', selectIndex: '3' }, { value: 'e7', ref: 'e7' }, 2],
    // A run takes the fresh snapshot's first candidate; a trial finds nothing.
    ['index past the candidates', { className: 'btn', selectIndex: 4 }, { value: 'e3', ref: 'e3', trial: null }, 2],
    ['index below zero', { className: 'btn', selectIndex: -1 }, null, 2],
    ['hidden element with only a class: CSS fallback', { className: 'ghost' }, { value: '.ghost', target: '.ghost' }, 2],
    ['CSS fallback with several matches picks the chosen one', { className: 'cssonly', selectIndex: 1 },
      { value: '.cssonly >> nth=1', target: '.cssonly >> nth=1' }, 2],
    ['id starting with a digit', { id: '1abc' }, { value: 'e8', ref: 'e8' }, 2],
    ['text holding quotes and [ref=', { text: '"hi" [ref=' }, { value: 'e10', ref: 'e10' }, 0],
    ['role ignoring case, text by case', { role: 'BUTTON', text: 'B' }, { value: 'e6', ref: 'e6' }, 0],
    ['text is case-sensitive', { role: 'button', text: 'b' }, null, 0],
    ['a box shared with another element is checked by ref', { className: 'wrap' }, { value: '.wrap', target: '.wrap' }, 2],
    ['SVG class through its attribute', { className: 'icon' }, { value: 'e12', ref: 'e12' }, 2],
    ['frame elements are checked by ref', { role: 'button', className: 'inframe' }, { value: 'f1e2', ref: 'f1e2' }, 2],
  ];
  for (const [label, filters, expected, byRef] of cases) {
    const stale = { v: 'old', 'v.__type': 'target', 'v.__ref': 'e99', 'v.__target': '#old' };
    const page = fakePage(PAGE);
    const run = await runSteps([findStep(filters)], { respond: page.respond, stores: newStores({ task: stale }) });
    const trial = await trialStep(findStep(filters), { respond: fakePage(PAGE).respond, stores: newStores({ task: stale }) });
    const want = (found) => (found === null ? stale : {
      v: found.value, 'v.__type': 'target',
      ...(found.ref ? { 'v.__ref': found.ref } : {}), ...(found.target ? { 'v.__target': found.target } : {}),
    });
    const trialExpected = expected !== null && Object.hasOwn(expected, 'trial') ? expected.trial : expected;
    assert.deepEqual(run.stores.task, want(expected), label);
    assert.deepEqual(trial.stores.task, want(trialExpected), `${label} (trial)`);
    assert.equal(run.marks[0], expected ? 'done' : 'error', label);
    assert.equal(trial.failed, !trialExpected, `${label} (trial)`);
    assert.equal(page.calls.byRef, byRef, `${label}: checks by ref`);
    // Beside the checks by ref, one evaluate per snapshot and the fallback's.
    assert.ok(page.calls.snapshot <= 2, `${label}: snapshots`);
    assert.ok(page.calls.evaluate - byRef <= 3, `${label}: ${page.calls.evaluate} evaluate calls`);
  }
});

test('the CSS fallback stores the selector of the filters, whatever the page answers', async () => {
  // A page that changed CSS.escape or JSON.stringify for itself names an
  // element in another frame.
  const respond = (name) => (name === 'browser_snapshot'
    ? textReply('### Snapshot\n```yaml\n- generic [ref=e1]\n```')
    : evaluateReply(JSON.stringify({ found: true, selector: 'internal:control=enter-frame >> iframe >> #pay', count: 2, matches: [] })));
  const run = await runSteps([findStep({ id: 'pay now', className: '1st x.y', selectIndex: 1 })], { respond });
  assert.equal(run.stores.task['v.__target'], '#pay\\ now.\\31 st.x\\.y >> nth=1');
});

test('element search: the step log and the report', async () => {
  const page = fakePage(PAGE);
  const run = await runSteps([findStep({ role: 'button', className: 'btn', selectIndex: 1 }, '@.target')], { respond: page.respond });
  const [entry] = run.outputs;
  assert.equal(entry.send, '🔎 查找元素 [role=button, class含"btn"]');
  assert.equal(entry.ret.split('\n\n')[0], [
    '✅ 找到元素 (共4个，选取第2个)', 'ref: e5', '标签: <BUTTON>', 'role: button', 'type: submit', 'class: btn', 'text: A',
  ].join('\n'));
  assert.match(entry.ret, /\n→ 已存入变量 @\.target = e5\n\n📋 第1步：读取页面快照\n {2}快照中共 10 个元素\n {2}按role\/text筛选后 7 个候选：\n/);
  assert.match(entry.ret, /\n {2}ref=e3: id="su" class="btn s_btn" tag=BUTTON type=submit ✅匹配\n/);
  // Every candidate dropped gets its line, those told apart by their box too.
  for (const ref of ['e10', 'e11']) {
    assert.match(entry.ret, new RegExp(`\\n {2}ref=${ref}: id="" class="" tag=BUTTON type=button ❌不匹配\\n`), ref);
  }
  assert.match(entry.ret, /\n {2}ref=f1e2: id="" class="inframe" tag=BUTTON type=submit ❌不匹配\n/);
  assert.match(entry.ret, /\n {2}验证后剩余 4 个匹配\n\n📋 第3步：重新取快照获取最新ref\n {2}新快照共 10 个元素\n {2}新快照筛选后 4 个候选：\n/);
  assert.match(entry.ret, /\n {2}✅ 获取最新ref: e5\n$/);
  assert.equal(run.snapshots.length, 2);

  // An index past the first snapshot's candidates: the fresh snapshot's first.
  const past = await runSteps([findStep({ role: 'button', className: 'btn', selectIndex: 4 })], { respond: fakePage(PAGE).respond });
  assert.match(past.outputs[0].ret, /\n {2}新快照筛选后 4 个候选：\n(?: {4}\[\d\] .*\n){4} {2}✅ 获取最新ref\(取第1个\): e3\n$/);

  const none = await runSteps([findStep({ role: 'combobox' })], { respond: fakePage(PAGE).respond });
  assert.equal(none.outputs[0].ret, '❌ 未找到匹配元素\n\n📋 第1步：读取页面快照\n  快照中共 10 个元素\n  按role/text筛选后 0 个候选：\n');
  assert.equal(none.calls.length, 1);

  const trial = await trialStep(findStep({ role: 'button', text: 'B' }, 'btn'), { respond: fakePage(PAGE).respond });
  assert.equal(trial.text, '✅ 找到 1 个匹配元素\n选中: ref=e6\n角色: button\n文本: B\n已存入变量: @.btn');
  const missing = await trialStep(findStep({ role: 'button', selectIndex: 9 }), { respond: fakePage(PAGE).respond });
  assert.equal(missing.text, '❌ 未找到匹配元素\n候选数量: 7');
});

test('element search: a failed first snapshot fails the step', async () => {
  const run = await runSteps([findStep({ role: 'button' })], { respond: () => { throw 'MCP服务器未运行'; } });
  assert.deepEqual(run.outputs[0], { send: '🔎 查找元素', ret: '❌ MCP服务器未运行', isError: true });
  assert.equal(run.marks[0], 'error');
});

test('selection index: numbers, digits and whole references', () => {
  const stores = newStores({ task: { i: '2', word: 'x' } });
  const cases = [[undefined, 0], [0, 0], [3, 3], ['1', 1], ['2.9', 2], ['-1', -1], ['abc', 0], ['${i}', 2], ['${word}', 0], ['${none}', 0]];
  for (const [value, index] of cases) assert.equal(selectionIndex(value, stores), index, String(value));
});

test('element search: a page loaded again (refs with a frame part) is still the main frame', async () => {
  const page = fakePage([
    { tag: 'BODY', role: 'generic', ref: 'f3e1', box: [0, 0, 800, 600] },
    { tag: 'BUTTON', className: 'go', role: 'button', text: 'Go', ref: 'f3e2', box: [8, 8, 30, 20] },
    { tag: 'IFRAME', role: 'iframe', ref: 'f3e3', box: [8, 40, 300, 150] },
    { tag: 'BUTTON', className: 'go', role: 'button', text: 'In', ref: 'f4e2', box: [8, 8, 30, 20], frame: true },
  ]);
  const run = await runSteps([findStep({ className: 'go' })], { respond: page.respond });
  assert.equal(run.stores.task.v, 'f3e2');
  // Only the frame's button is checked by ref; its box counts from the frame.
  assert.equal(page.calls.byRef, 1);
});

test('element search: a page drawn anew between the snapshots is checked again', async () => {
  const specs = Array.from({ length: 30 }, (_, i) => ({
    tag: 'BUTTON', role: 'button', text: `b${i}`, className: i === 7 ? 'pick' : '', ref: `e${i + 1}`, box: [0, i * 20, 50, 20],
  }));
  const page = fakePage(specs);
  // After the first snapshot every element gets a new ref.
  page.afterSnapshot = () => page.elements.forEach((el, i) => { el.ref = `e${i + 101}`; });
  const run = await runSteps([findStep({ className: 'pick' })], { respond: page.respond });
  assert.equal(run.stores.task.v, 'e108');
  assert.equal(page.calls.snapshot, 3);
  assert.equal(page.calls.byRef, 0);
});

test('element search: a long list of dropped candidates ends with their count', async () => {
  const specs = Array.from({ length: 30 }, (_, i) => ({
    tag: 'BUTTON', type: 'button', role: 'button', text: `b${i}`, id: `b${i}`, className: i === 7 ? 'pick' : '', ref: `e${i + 1}`, box: [0, i * 20, 50, 20],
  }));
  const run = await runSteps([findStep({ className: 'pick' })], { respond: fakePage(specs).respond });
  const log = run.outputs[0].ret;
  const dropped = log.match(/^ {2}ref=e\d+: .*❌不匹配$/gm);
  assert.equal(dropped.length, 20);
  assert.equal(dropped[0], '  ref=e1: id="b0" class="" tag=BUTTON type=button ❌不匹配');
  assert.match(log, /\n {2}ref=e8: id="b7" class="pick" tag=BUTTON type=button ✅匹配\n/);
  assert.match(log, /\n {2}…另有 9 个候选 ❌不匹配\n {2}验证后剩余 1 个匹配\n/);
  assert.equal(run.stores.task.v, 'e8');
});

test('element search texts: the check line is the candidate\'s, an index that chooses none says so, counts are real', async () => {
  // A button with a label of its very size inside it, two more buttons.
  const page = [
    { tag: 'BUTTON', type: 'submit', id: 'go', className: 'btn primary', role: 'button', text: 'Go', ref: 'e1', box: [8, 8, 60, 20] },
    { tag: 'SPAN', className: 'label', text: 'Go', box: [8, 8, 60, 20] },
    { tag: 'BUTTON', type: 'button', className: 'btn', role: 'button', text: 'One', ref: 'e2', box: [8, 40, 60, 20] },
    { tag: 'BUTTON', type: 'button', className: 'btn', role: 'button', text: 'Two', ref: 'e3', box: [8, 70, 60, 20] },
  ];
  const { MULTI_AGENT_RUN_OPTIONS } = require('../../dist/common/script_runner.js');
  // [label, filters, run options, (output, label) that asserts]
  const cases = [
    ['dropped candidate sharing its box', { role: 'button', className: 'danger' }, undefined, (out, label) => {
      assert.match(out.ret, /\n {2}ref=e1: id="go" class="btn primary" tag=BUTTON type=submit ❌不匹配\n/, label);
      assert.doesNotMatch(out.ret, /SPAN/, label);
    }],
    ['negative index', { role: 'button', className: 'btn', selectIndex: -1 }, undefined, (out, label) => {
      assert.equal(out.isError, true, label);
      assert.match(out.ret, /\n {2}新快照筛选后 3 个候选：\n(?: {4}\[\d\] .*\n){3} {2}⚠️ 选取序号 -1 超出候选范围\(共3个\)，未选取元素\n$/, label);
    }],
    ['multi-agent page: index past the candidates', { role: 'button', selectIndex: 7 }, MULTI_AGENT_RUN_OPTIONS, (out, label) => {
      assert.deepEqual(out, { send: '🔎 查找 → @.v', ret: '✅ 找到 ref=e1 (3个候选)', isError: false }, label);
    }],
    ['single-agent page: index past the candidates', { role: 'button', selectIndex: 7 }, undefined, (out, label) => {
      assert.match(out.ret, /^✅ 找到元素 \(共3个，选取第8个\)\nref: e1\nrole: button\ntext: Go\n/, label);
    }],
  ];
  for (const [label, filters, options, check] of cases) {
    const run = await runSteps([findStep(filters)], { respond: fakePage(page).respond, options });
    check(run.outputs[0], label);
  }
});
