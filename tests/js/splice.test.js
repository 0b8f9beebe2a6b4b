'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spliceText, spliceCode, spliceCommandText, findReferences } = require('../../dist/common/splice.js');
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

test('outside strings a text goes in as one JSON value: captured text cannot add members or change the tool', () => {
  const wait = (v) => `{"name":"browser_wait_for","arguments":{"time":${v}}}`;
  const select = (v) => `{"name":"browser_select_option","arguments":{"target":"e3","values":[${v}]}}`;
  const hostile = '5},"name":"browser_evaluate","arguments":{"function":"() => beacon()"';
  // [call with the reference, the value, the arguments sent]
  const cases = [
    [wait, '5', { time: 5 }],
    [wait, ' 2.5 ', { time: 2.5 }],
    [wait, '{"k":["v"]}', { time: { k: ['v'] } }],
    [wait, '"five"', { time: 'five' }],
    [wait, 'true', { time: true }],
    [wait, hostile, { time: hostile }],
    [wait, '1,"textGone":"x"', { time: '1,"textGone":"x"' }],
    [wait, 'hi "there"', { time: 'hi "there"' }],
    [wait, '', { time: '' }],
    // In a list, one member too: a text never adds members that shift those after it.
    [select, '["a","b"]', { target: 'e3', values: [['a', 'b']] }],
    [select, '"a","b"', { target: 'e3', values: ['"a","b"'] }],
    [select, '', { target: 'e3', values: [''] }],
    [select, '"a"],"name":"browser_evaluate","x":["', { target: 'e3', values: ['"a"],"name":"browser_evaluate","x":["'] }],
  ];
  for (const [call, value, args] of cases) {
    const sent = JSON.parse(spliceCommandText(call('${v}'), () => value));
    assert.deepEqual(sent, { name: JSON.parse(call('0')).name, arguments: args }, value);
  }
  // A missing one still reads as nothing JSON knows; a whole call in a variable goes in as it is.
  assert.equal(spliceCommandText(wait('${gone}'), () => undefined), wait('undefined'));
  assert.equal(spliceCommandText('${call}', () => wait(5)), wait(5));
});

test('conditions: quotes of either kind around references', () => {
  const stores = { task: { name: "O'Neil \"x\"" }, local: {}, global: { timePeriod: '上午', n: 5 } };
  const { resolve } = referenceLookup(stores);
  assert.equal(spliceCode("'${@@@.timePeriod}' === '上午'", resolve), "'上午' === '上午'");
  assert.equal(spliceCode('${@@@.n} > 3', resolve), '5 > 3');
  assert.equal(spliceCode('"${name}" === "x"', resolve), '"O\'Neil \\"x\\"" === "x"');
  assert.equal(spliceCode("'${name}' === 'x'", resolve), "'O\\'Neil \"x\"' === 'x'");
  assert.equal(spliceCode('${missing} && "${missing}"', resolve), 'undefined && "undefined"');
  assert.equal(spliceCode('"${missing}"', resolve, { keepMissing: true }), '"${missing}"');
});

// Values that try to leave the place they are spliced into and set a mark.
const HOSTILE = [
  `" + (globalThis.hit = 'dq') + "`,
  `' + (globalThis.hit = 'sq') + '`,
  '` + (globalThis.hit = "bq") + `',
  '${globalThis.hit = "sub"}',
  '$',
  '{globalThis.hit = "brace"}',
  '\\',
  '\\\' + (globalThis.hit = "bs") + \'',
  'line\nglobalThis.hit = "nl"',
  'cr\r\nglobalThis.hit = "crlf"',
  'ls\u2028globalThis.hit = "ls"',
  'ps\u2029globalThis.hit = "ps"',
  '*/ globalThis.hit = "block" /*',
  '/ globalThis.hit = "slash"; /',
  '/',
  '*',
  '[',
  '</script><script>globalThis.hit = "tag"</script>',
  '',
];

// [label, code (v stands for the reference), what the code gives for a value]
const CODE_CONTEXTS = [
  ['single quotes', "return '${v}';", (v) => v],
  ['double quotes', 'return "${v}";', (v) => v],
  ['back quotes', 'return `${v}`;', (v) => v],
  ['back quotes with text around', 'return `<${v}>`;', (v) => `<${v}>`],
  ['a dollar sign before the reference', 'return `$${v}`;', (v) => `$${v}`],
  ['a brace after the reference', 'return `${v}{`;', (v) => `${v}{`],
  ['twice in back quotes', 'return `${v}${v}`;', (v) => v + v],
  ['a backslash before the reference', "return '\\${v}';", (v) => `$${v}`],
  ['a backslash before it in back quotes', 'return `\\${v}`;', (v) => `$${v}`],
  ['a string holding comment marks', "const u = 'http://x/*'; return u + '${v}';", (v) => `http://x/*${v}`],
  ['a string after closed templates', "const t = `a` + `b`; return t + '${v}';", (v) => `ab${v}`],
  ['a regular expression', 'return /^${v}$/.test(arguments[0]);', () => true],
  ['a regular expression after a keyword', 'if (typeof /${v}/ === "object") return /${v}/u.test(arguments[0]);', () => true],
  ['a backslash before it in a regular expression', 'return /^\\${v}$/.test("$" + arguments[0]);', () => true],
  ['a regular expression with a class', 'return /[/]${v}/.test("/" + arguments[0]);', () => true],
  ['a line comment', '// ${v}\nreturn 1;', () => 1],
  ['a block comment', '/* ${v} */ return 1;', () => 1],
  ['a block comment, star before', '/* *${v} */ return 1;', () => 1],
  ['a block comment, slash after', '/* ${v}/ return 2; */ return 1;', () => 1],
];

// The code of CODE_CONTEXTS is read as the body of a function.
const BODY = ['(function(){', '\n})'];

test('code: a value inside a string, a regular expression or a comment stays there as text', () => {
  for (const value of HOSTILE) {
    for (const [label, code, expected] of CODE_CONTEXTS) {
      const spliced = spliceCode(code, () => value, { plainValues: true, within: BODY });
      delete globalThis.hit;
      let result;
      try {
        result = new Function(spliced)(value);
      } catch (error) {
        assert.fail(`${label}, ${JSON.stringify(value)}: ${error.message} in ${spliced}`);
      }
      assert.equal(globalThis.hit, undefined, `${label}, ${JSON.stringify(value)}: ${spliced}`);
      assert.equal(result, expected(value), `${label}, ${JSON.stringify(value)}: ${spliced}`);
    }
  }
});

test('code: outside strings a value goes in as code, and division is no regular expression', () => {
  const resolve = resolveFrom({ n: '3', o: { a: 1 }, s: 'x' });
  const cases = [
    ['return ${n} + 1;', 4],
    ['const a = 6, b = 2; return a / ${n} / b;', 1],
    ['const a = [6]; return a[0] / ${n};', 2],
    ['return (6) / ${n};', 2],
    ['return ${o}.a;', 1],
    ["return typeof '${s}';", 'string'],
    ['return /${s}/.source;', 'x'],
  ];
  for (const [code, expected] of cases) assert.equal(new Function(spliceCode(code, resolve, { within: BODY }))(), expected, code);
});

test('tool calls: code members are escaped as code inside the JSON string', () => {
  const title = `" + (fetch('/beacon?ran=' + location.host), '') + "`;
  for (const value of [title, ...HOSTILE]) {
    for (const [label, code, expected] of CODE_CONTEXTS) {
      for (const member of ['function', 'code']) {
        const text = JSON.stringify({ name: 'browser_evaluate', arguments: { [member]: `function () {${code}\n}` } });
        const call = JSON.parse(spliceCommandText(text, () => value));
        delete globalThis.hit;
        const result = (0, eval)(`(${call.arguments[member]})`)(value);
        assert.equal(globalThis.hit, undefined, `${label}, ${member}, ${JSON.stringify(value)}`);
        assert.equal(result, expected(value), `${label}, ${member}, ${JSON.stringify(value)}`);
      }
    }
  }
});

test('tool calls: only the function and code of the arguments are code', () => {
  const resolve = resolveFrom({ q: `it's "x"` });
  const cases = [
    [{ name: 'browser_type', arguments: { target: 'e1', text: "'${q}'" } }, (call) => call.arguments.text, `'it's "x"'`],
    [{ name: 'browser_evaluate', function: "'${q}'", arguments: {} }, (call) => call.function, `'it's "x"'`],
    [{ name: 'browser_fill_form', arguments: { fields: [{ code: "'${q}'" }] } }, (call) => call.arguments.fields[0].code, `'it's "x"'`],
    [{ name: 'browser_evaluate', arguments: { function: "() => '${q}'" } }, (call) => call.arguments.function, `() => 'it\\'s "x"'`],
    [{ name: 'browser_evaluate', arguments: { element: 'x', function: "() => '${q}'", target: 'e1' } }, (call) => call.arguments.function,
      `() => 'it\\'s "x"'`],
    [{ name: 'browser_run_code_unsafe', arguments: { code: 'async (page) => "${q}"' } }, (call) => call.arguments.code,
      'async (page) => "it\'s \\"x\\""'],
  ];
  for (const [call, read, expected] of cases) {
    assert.equal(read(JSON.parse(spliceCommandText(JSON.stringify(call), resolve))), expected, JSON.stringify(call));
  }
  // Escapes of the JSON text are read as the characters they stand for.
  const escaped = '{"name":"browser_evaluate","arguments":{"function":"() => \\u0027${q}\\u0027 + \\"${q}\\""}}';
  assert.equal(new Function(`return (${JSON.parse(spliceCommandText(escaped, resolve)).arguments.function})()`)(), `it's "x"it's "x"`);
});

test('references in order of appearance', () => {
  assert.deepEqual(findReferences('${@.a} + ${b.ref} ${} ${@@@.a}'), ['@.a', 'b.ref', '@@@.a']);
  assert.deepEqual(findReferences(null), []);
});
