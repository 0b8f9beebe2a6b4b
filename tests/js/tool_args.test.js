'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { rewriteCommandText, prepareCommandText } = require('../../dist/common/tool_args.js');
const { schemaProblems } = require('./mcp_fixtures.js');

const variables = {
  searchInput: 'e4',
  searchBtn: 'e5',
  abcLink: 'f1e2',
  greeting: 'hi "there"',
  site: 'http://127.0.0.1:8765/page2.html',
  price: '$foundRef',
  foundRef: 'e9',
  amp: 'a$&b',
  nested: '${searchInput}',
  title: 'x","function":"alert(1)',
  num: 5,
  // Two form fields, as a page could give them.
  fieldsText: '{"name":"a","type":"textbox","ref":"e1","value":"x"},{"name":"b","type":"textbox","ref":"e2","value":"y"}',
};
const sideEntries = { 'btn.target': '#su', 'btn.ref': 'e5', 'box.ref': 'f1e2' };
const options = {
  resolve: (expr) => (Object.hasOwn(variables, expr) ? variables[expr] : undefined),
  sideEntry: (name, suffix) => sideEntries[`${name}.${suffix}`],
  dollarBraceForm: true,
};
const multiAgent = { ...options, sideEntry: undefined, dollarBraceForm: false };

const call = (name, args) => JSON.stringify({ name, arguments: args });

// [label, input, options, expected arguments, members the pinned server does not know]
const rewrites = [
  ['seeded type by $name', call('browser_type', { ref: '$searchInput', text: 'abc', clear: true }), options,
    { target: 'e4', text: 'abc', clear: true }, ['clear']],
  ['seeded click by $name', call('browser_click', { ref: '$searchBtn' }), options, { target: 'e5' }, []],
  ['seeded link click, frame ref', call('browser_click', { ref: '$abcLink' }), options, { target: 'f1e2' }, []],
  ['ref holding a ref', call('browser_click', { ref: 'e1' }), {}, { target: 'e1' }, []],
  ['free input resolves nothing', call('browser_click', { ref: '$searchBtn' }), {}, { target: '$searchBtn' }, []],
  ['.target side entry', call('browser_click', { ref: '$btn.target' }), options, { target: '#su' }, []],
  ['.ref side entry', call('browser_hover', { element: 'x', ref: '$box.ref' }), options, { element: 'x', target: 'f1e2' }, []],
  ['.target without side entry', call('browser_click', { ref: '$gone.target' }), options, { target: '$gone.target' }, []],
  ['.target, page without side entries', call('browser_click', { ref: '$btn.target' }), multiAgent, { target: '$btn.target' }, []],
  ['text holding a reference stays text', call('browser_type', { target: 'e4', text: '$greeting' }), options,
    { target: 'e4', text: 'hi "there"' }, []],
  ['url holding a reference stays url', call('browser_navigate', { url: '$site' }), options, { url: variables.site }, []],
  ['${} whole value, single-agent form', call('browser_click', { ref: '${searchBtn}' }), options, { target: 'e5' }, []],
  ['${} whole value, multi-agent form', call('browser_click', { ref: '${searchBtn}' }), multiAgent, { target: '${searchBtn}' }, []],
  ['element holding a reference', call('browser_click', { element: '$searchBtn' }), options, { target: 'e5' }, []],
  ['element label beside a reference', call('browser_click', { element: 'Search', ref: '$searchBtn' }), options,
    { element: 'Search', target: 'e5' }, []],
  // A target the author typed stays; a reference beside it resolves where it stands.
  ['element reference beside a typed target', call('browser_hover', { element: '${btn.target}', target: 'e1' }), options,
    { element: '#su', target: 'e1' }, []],
  ['element label reference beside a typed target', call('browser_click', { element: '$greeting', target: 'e5' }), options,
    { element: 'hi "there"', target: 'e5' }, []],
  ['element reference beside a target reference', call('browser_click', { element: '$greeting', target: '$searchBtn' }),
    multiAgent, { element: 'hi "there"', target: 'e5' }, []],
  ['ref reference beside a typed target', call('browser_click', { target: 'e1', ref: '$searchInput' }), options,
    { target: 'e1', ref: 'e4' }, ['ref']],
  ['drag end reference beside a typed end', call('browser_drag', { startElement: '$greeting', startTarget: 'e1', endRef: '$searchBtn' }),
    options, { startElement: 'hi "there"', startTarget: 'e1', endTarget: 'e5' }, []],
  ['element holding a missing reference stays', call('browser_click', { element: '$gone', target: 'e1' }), options,
    { element: '$gone', target: 'e1' }, []],
  ['drag ends named by element references', call('browser_drag', { startElement: '$searchInput', endElement: '${searchBtn}' }),
    options, { startTarget: 'e4', endTarget: 'e5' }, []],
  // A label captured from a page never names the element in place of a ref.
  ['a ref reference names the element, an element reference beside it stays', call('browser_click', { ref: '$searchInput', element: '$searchBtn' }),
    options, { target: 'e4', element: 'e5' }, []],
  ['the same in the other order', call('browser_click', { element: '$searchBtn', ref: '${searchInput}' }),
    options, { element: 'e5', target: 'e4' }, []],
  ['an element reference beside a typed ref', call('browser_click', { element: '$greeting', ref: 'e7' }),
    options, { element: 'hi "there"', target: 'e7' }, []],
  ['a typed target reference stays beside a ref reference', call('browser_click', { ref: '$searchInput', target: '$searchBtn' }),
    options, { ref: 'e4', target: 'e5' }, ['ref']],
  ['drag ends', call('browser_drag', { startElement: 'a', startRef: '$searchInput', endElement: 'b', endRef: 'e7' }), options,
    { startElement: 'a', startTarget: 'e4', endElement: 'b', endTarget: 'e7' }, []],
  ['fill form fields', call('browser_fill_form', {
    fields: [
      { name: 'Keyword', type: 'textbox', ref: '$searchInput', value: '$greeting' },
      { name: 'Choice', type: 'combobox', target: 'e7', value: 'Beta' },
      { name: 'Go', type: 'checkbox', element: '$searchBtn', value: 'true' },
    ],
  }), options, {
    fields: [
      { name: 'Keyword', type: 'textbox', target: 'e4', value: 'hi "there"' },
      { name: 'Choice', type: 'combobox', target: 'e7', value: 'Beta' },
      { name: 'Go', type: 'checkbox', target: 'e5', value: 'true' },
    ],
  }, []],
];

test('argument rewriting, checked against the pinned tools', () => {
  for (const [label, input, opts, expected, unknown] of rewrites) {
    const sent = JSON.parse(rewriteCommandText(input, opts));
    assert.deepEqual(sent.arguments, expected, label);
    const problems = schemaProblems(sent);
    assert.ok(problems.tool, label);
    assert.deepEqual(problems.missing, [], label);
    assert.deepEqual(problems.unknown, unknown, label);
  }
});

test('texts that need no change are sent as typed', () => {
  const cases = [
    'not json {',
    '{"name":"browser_click","arguments":{"target":"e2","ref":"e1"}}',
    '{ "name": "browser_snapshot", "arguments": {} }',
    '{"name":"browser_close"}',
    '{"name":"browser_tabs","arguments":["list"]}',
    '[1,2]',
    '"text"',
  ];
  for (const text of cases) assert.equal(rewriteCommandText(text, options), text);
  assert.equal(rewriteCommandText(undefined, options), '');
});

test('a resolver that throws resolves nothing', () => {
  const throwing = { resolve: () => { throw new Error('x'); }, sideEntry: () => { throw new Error('y'); } };
  assert.equal(rewriteCommandText(call('browser_click', { ref: '$btn.target' }), throwing),
    call('browser_click', { target: '$btn.target' }));
});

// [label, stored text, options, check on the parsed sent call]
const prepared = [
  ['quote in a value inside a string stays in the string', call('browser_evaluate', { function: "() => '${greeting}'" }), options,
    (sent) => assert.deepEqual(sent.arguments, { function: `() => 'hi "there"'` })],
  ['a captured title cannot add arguments', call('browser_evaluate', { function: "() => '${title}'" }), options,
    (sent) => assert.deepEqual(sent.arguments, { function: `() => '${variables.title}'` })],
  ['a spliced "$foundRef" is not a reference', call('browser_type', { ref: '$searchInput', text: '${price}' }), options,
    (sent) => assert.deepEqual(sent.arguments, { target: 'e4', text: '$foundRef' })],
  ['"$&" and "${y}" in values stay literal', call('browser_type', { target: 'e4', text: '${amp} ${nested}' }), options,
    (sent) => assert.equal(sent.arguments.text, 'a$&b ${searchInput}')],
  ['outside strings a value goes in as it is', '{"name":"browser_wait_for","arguments":{"time":${num}}}', options,
    (sent) => assert.deepEqual(sent.arguments, { time: 5 })],
  ['reference members still resolve beside one outside strings',
    '{"name":"browser_click","arguments":{"ref":"$searchBtn","button":"left"},"x":${num}}', options,
    (sent) => assert.deepEqual(sent.arguments, { target: 'e5', button: 'left' })],
  ['a captured text in a list is one member: the fields after it keep their references',
    '{"name":"browser_fill_form","arguments":{"fields":[${fieldsText},{"name":"pw","type":"textbox","ref":"$foundRef","value":"s"}]}}', options,
    (sent) => assert.deepEqual(sent.arguments.fields, [variables.fieldsText, { name: 'pw', type: 'textbox', target: 'e9', value: 's' }])],
  ['a missing reference splices as undefined', call('browser_navigate', { url: '${missing}' }), options,
    (sent) => assert.deepEqual(sent.arguments, { url: 'undefined' })],
  ['${name.target} in ref', call('browser_click', { ref: '${btn.target}' }), options,
    (sent) => assert.deepEqual(sent.arguments, { target: '#su' })],
  ['a text without splices: its whole-value references resolve', call('browser_click', { ref: '$searchBtn' }), options,
    (sent) => assert.deepEqual(sent.arguments, { target: 'e5' })],
  ['multi-agent: splice, then the rename', call('browser_click', { ref: '${searchBtn}' }), multiAgent,
    (sent) => assert.deepEqual(sent.arguments, { target: 'e5' })],
  ['a whole-value reference written with an escaped "$", beside a splice', '{"name":"browser_click","arguments":{"ref":"\\u0024searchBtn","x":"n=${num}"}}', options,
    (sent) => assert.deepEqual(sent.arguments, { target: 'e5', x: 'n=5' })],
];

test('splice then rewrite: each reference expands once, JSON stays whole', () => {
  for (const [label, text, opts, check] of prepared) {
    const sent = prepareCommandText(text, opts);
    check(JSON.parse(sent), label);
  }
});

test('outside strings a text that is no JSON value goes in as a string; a text broken as typed is sent as spliced', () => {
  const text = '{"name":"browser_type","arguments":{"target":"e4","text":${greeting}}}';
  assert.equal(prepareCommandText(text, options), '{"name":"browser_type","arguments":{"target":"e4","text":"hi \\"there\\""}}');
  const broken = '{"name":"browser_type","arguments":{"target":"e4","text":"${greeting}"}';
  assert.equal(prepareCommandText(broken, options), '{"name":"browser_type","arguments":{"target":"e4","text":"hi \\"there\\""}');
});

test('runs send every call as compact JSON; the command dialog sends as typed what needs no rewrite', () => {
  const dialog = { ...options, keepMissing: true, asTyped: true };
  // [stored text, sent by a run, sent by the dialog's test]
  const cases = [
    ['{ "name": "browser_snapshot", "arguments": {} }', '{"name":"browser_snapshot","arguments":{}}',
      '{ "name": "browser_snapshot", "arguments": {} }'],
    ['{ "name": "browser_type", "arguments": { "target": "e4", "text": "${greeting}" } }',
      '{"name":"browser_type","arguments":{"target":"e4","text":"hi \\"there\\""}}',
      '{ "name": "browser_type", "arguments": { "target": "e4", "text": "hi \\"there\\"" } }'],
    ['{ "name": "browser_click", "arguments": { "ref": "e1" } }', '{"name":"browser_click","arguments":{"target":"e1"}}',
      '{"name":"browser_click","arguments":{"target":"e1"}}'],
    ['not json {', 'not json {', 'not json {'],
  ];
  for (const [stored, run, tried] of cases) {
    assert.equal(prepareCommandText(stored, options), run, stored);
    assert.equal(prepareCommandText(stored, dialog), tried, stored);
  }
});

test('the command dialog leaves a reference without a value as typed', () => {
  const typed = call('browser_evaluate', { function: "() => '${@.myName}' + '${greeting}'" });
  const sent = JSON.parse(prepareCommandText(typed, { ...options, keepMissing: true, asTyped: true }));
  assert.equal(sent.arguments.function, "() => '${@.myName}' + 'hi \"there\"'");
  assert.equal(JSON.parse(prepareCommandText(typed, options)).arguments.function, "() => 'undefined' + 'hi \"there\"'");
});

test('a text prepared again is sent afresh whenever any answer it was made from has changed', () => {
  // [label, stored text, options flags, the lookups' first state, a change to them, sent before, sent after]
  const cases = [
    ['a text value', call('browser_evaluate', { function: "() => '${title}'" }), {},
      { title: 'a' }, (v) => { v.title = 'b'; }, "() => 'a'", "() => 'b'"],
    ['an object changed in place', call('browser_evaluate', { function: '() => ${box}' }), {},
      { box: { n: 1 } }, (v) => { v.box.n = 2; }, '() => ({"n":1})', '() => ({"n":2})'],
    ['a value gone, kept as written', call('browser_evaluate', { function: "() => '${title}'" }), { keepMissing: true },
      { title: 'undefined' }, (v) => { delete v.title; }, "() => 'undefined'", "() => '${title}'"],
    ['a lookup that throws', call('browser_evaluate', { function: "() => '${title}'" }), {},
      { title: 'a' }, (v) => { Object.defineProperty(v, 'title', { get() { throw new Error('no'); } }); }, "() => 'a'", "() => 'undefined'"],
    ['a whole-value side entry', call('browser_click', { ref: '$btn.target' }), {},
      { 'btn.target': '#one' }, (v) => { v['btn.target'] = '#two'; }, '#one', '#two'],
  ];
  for (const [label, stored, flags, first, change, before, after] of cases) {
    const values = structuredClone(first);
    const lookups = {
      ...flags,
      resolve: (expr) => values[expr],
      sideEntry: (name, suffix) => values[`${name}.${suffix}`],
    };
    const member = (text) => Object.values(JSON.parse(text).arguments)[0];
    assert.equal(member(prepareCommandText(stored, lookups)), before, label);
    assert.equal(member(prepareCommandText(stored, lookups)), before, label);
    change(values);
    assert.equal(member(prepareCommandText(stored, lookups)), after, label);
  }
  // One stored text, the options that change what is sent.
  const typed = '{ "name": "browser_type", "arguments": { "target": "e4", "text": "${nowhere}", "element": "${btn.target}" } }';
  const sent = [{}, { keepMissing: true }, { keepMissing: true, asTyped: true }, { dollarBraceForm: true }]
    .map((flags) => prepareCommandText(typed, { ...options, dollarBraceForm: false, ...flags }));
  assert.equal(new Set(sent).size, sent.length, sent.join('\n'));
});
