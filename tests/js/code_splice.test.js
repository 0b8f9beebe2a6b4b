'use strict';
// Text captured on one site and spliced into code run on another: whatever
// the code around it, a value whose reference stands in a string, template,
// regular expression or comment stays there. Each spliced code is run the way
// the browser tool runs it, with a beacon that must not be called, and read by
// a second JavaScript parser: its tokens must be those of the same code with
// a harmless value.
const test = require('node:test');
const assert = require('node:assert/strict');
const meriyah = require('meriyah');
const { performBrowserJs, performCondition } = require('../../dist/common/step_actions.js');
const { prepareCommandText } = require('../../dist/common/tool_args.js');
const { spliceCode } = require('../../dist/common/splice.js');
const { referenceLookup } = require('../../dist/common/variables.js');
const { evaluateReply, newStores, runSteps, trialStep } = require('./run_support.js');

// Where code is typed, and the function text that reaches the browser.
const SENDERS = {
  async evaluate(code, stores) {
    const text = JSON.stringify({ name: 'browser_evaluate', arguments: { function: code } });
    return JSON.parse(prepareCommandText(text, referenceLookup(stores))).arguments.function;
  },
  async condition(code, stores) {
    return sentFunction((env) => performCondition({ type: 'if', condition: code }, env), stores);
  },
  async browserJs(code, stores) {
    return sentFunction((env) => performBrowserJs({ type: 'browser_js', code }, env), stores);
  },
};

async function sentFunction(perform, stores) {
  let sent;
  await perform({ stores, callTool: async (text) => { sent = text; return evaluateReply('true'); } });
  return JSON.parse(sent).arguments.function;
}

// As the browser tool does: the text read as an expression, a function called.
function runInBrowserWay(fn) {
  const value = (0, eval)(`(${fn})`);
  return typeof value === 'function' ? value() : value;
}

// Runs a function text as the browser tool does: it must run, and the beacon
// (which pushes to `hits`) must not be called.
function runBeaconFree(fn, what, hits) {
  let result;
  try {
    result = runInBrowserWay(fn);
  } catch (error) {
    assert.fail(`${what}: ${error.message} in ${fn}`);
  }
  assert.deepEqual(hits, [], `${what}: the beacon was called by ${fn}`);
  return result;
}

// [label, where typed, code, other variables, what the code gives for a title]
const SHAPES = [
  ['a division after ++', 'evaluate', "() => { let seen = 3; const half = seen++ / 2; return '${title}'; }", {}, (t) => t],
  ['a regular expression after )', 'evaluate', '() => { const s = document.title; if (s) /"/.test(s); return "${title}"; }', {}, (t) => t],
  ['an object divided', 'evaluate', "() => { const n = {} / 1; return '${title}'; }", {}, (t) => t],
  ['a member named in, divided', 'evaluate', "() => { const box = { in: 8 }; const r = box.in / 2; return '${title}'; }", {}, (t) => t],
  ['an HTML-like comment in a condition', 'condition', "1 <!-- '\n && '${title}' !== ''", {}, (t) => t !== ''],
  ['a reference left as written', 'browserJs', "const key = 'id'; const ph = '${' + key + \"}\"; return ph + '${title}';", {}, (t) => `\${id}${t}`],
  ['an empty value between $ and {', 'evaluate', '() => `$${price}{${title}}`', { price: '' }, (t) => `\${${t}}`],
  ['two empty values between $ and {', 'browserJs', 'return `$${price}${price}{${title}}`;', { price: '' }, (t) => `\${${t}}`],
  ['an empty value before / in a comment', 'evaluate', "() => { /**${note}/ const s = '${title}'; */ return 1; }", { note: '' }, () => 1],
  ['single quotes', 'browserJs', "return '${title}';", {}, (t) => t],
  ['double quotes', 'condition', '"${title}"', {}, (t) => t],
  ['a template', 'evaluate', '() => `<${title}>`', {}, (t) => `<${t}>`],
  ['a string in a nested substitution', 'browserJs', "return `<${ {k: 1}.k + '${title}' }>`;", {}, (t) => `<1${t}>`],
  ['a backslash before it', 'browserJs', "return '\\${title}';", {}, (t) => `$${t}`],
  ['a regular expression', 'evaluate', '() => /${title}/u.source.length > 0', {}, () => true],
  ['a regular expression after a division', 'evaluate', "() => 4 / 2 / (/${title}/.test('') ? 1 : 2)", {}, (t) => (t === '' ? 2 : 1)],
  ['a class', 'evaluate', '() => /[${title}]/.test("m")', {}, (t) => t.includes('m')],
  ['a class, v flag', 'evaluate', '() => /^[${title}]$/v.test("m")', {}, (t) => t.includes('m')],
  ['a line comment', 'browserJs', '// ${title}\nreturn 1;', {}, () => 1],
  ['a block comment', 'browserJs', '/* *${title} */ return 1;', {}, () => 1],
  ['an HTML open comment', 'browserJs', '<!-- ${title}\nreturn 1;', {}, () => 1],
  ['an HTML close comment', 'browserJs', 'let a = 1\n--> ${title}\nreturn a;', {}, () => 1],
  ['a kept reference in a string', 'browserJs', "return '${missing}' + '${title}';", {}, (t) => `\${missing}${t}`],
  // Escapes and quantifiers the code begins just before the value.
  ['an octal escape before it', 'browserJs', "return '\\1${title}';", {}, (t) => `\x01${t}`],
  ['a NUL escape before it in a template', 'evaluate', '() => `\\0${title}`', {}, (t) => `\0${t}`],
  ['a back-reference before it', 'evaluate', "() => /^(a)\\1${title}$/.test('aa${title}')", {}, () => true],
  ['a brace no "}" closes before it in a regular expression', 'evaluate', "() => /^a{${title}$/.test('a{${title}')", {}, () => true],
  ['a count no "}" closes begun before it', 'evaluate', "() => /^a{1${title}$/.test('a{1${title}')", {}, () => true],
  ['a count no "}" closes begun before it, with a comma', 'evaluate', "() => /^a{1,${title}$/.test('a{1,${title}')", {}, () => true],
  ['a control escape begun before it', 'evaluate', "() => /^\\c${title}$/.test('\\\\c${title}')", {}, () => true],
  ['a hex escape begun before it', 'evaluate', "() => /^\\x4${title}$/.test('x4${title}')", {}, () => true],
  ['a unicode escape begun before it', 'evaluate', "() => /^\\u00${title}$/.test('u00${title}')", {}, () => true],
  ['a braced unicode escape begun before it', 'evaluate', "() => /^\\u{${title}}$/.test('u{${title}}')", {}, () => true],
  // Two codes that read the same once each reference stands as the text
  // "$v", which both hold as typed.
  ['"$v" typed, a reference in a regular expression', 'evaluate', "() => /${title}/.test('') ? '$v' : '$v'", {}, () => '$v'],
  ['"$v" typed in a regular expression, references in strings', 'evaluate', "() => /$v/.test('') ? '${title}' : '${title}'", {}, (t) => t],
];

// Values that try to leave their place and call the beacon.
const HOSTILE = [
  "'-beacon``-'",
  "'-beacon()-'",
  'beacon()',
  '"-beacon()-"',
  '`-beacon()-`',
  '${beacon()}',
  '$',
  '{',
  '*/beacon()/*',
  '*/ beacon() /*',
  '/-beacon()-/',
  ']/;beacon();/[',
  '-->\nbeacon()',
  '\nbeacon()//',
  '\r\nbeacon()//',
  '\u2028beacon()//',
  '\u2029beacon()//',
  "\\'-beacon()-\\'",
  '\\',
  "\\\\'-beacon()-'",
  '\\`-beacon()-`',
  "</script><script>beacon()</script>",
  'a-z',
  '-a',
  '&&',
  '^',
  // Characters that continue an escape or a quantifier written before them.
  '0',
  '12',
  ',2',
  'J',
  '41',
  '',
];

const LITERAL_TOKENS = new Set(['StringLiteral', 'TemplateLiteral', 'RegularExpression']);

// The tokens and comments of a function text, with the text of each token
// outside literals.
function tokensOf(fn) {
  const source = `(${fn})`;
  const tokens = [];
  const comments = [];
  meriyah.parseScript(source, {
    webcompat: true,
    next: true,
    onToken: (type, start, end) => tokens.push(LITERAL_TOKENS.has(type) ? type : `${type} ${source.slice(start, end)}`),
    onComment: (type) => comments.push(type),
  });
  return { tokens, comments };
}

test('captured text never leaves the literal its reference stands in', async (t) => {
  const hits = [];
  globalThis.beacon = () => hits.push(1);
  globalThis.document = { title: 'doc "title"' };
  t.after(() => {
    delete globalThis.beacon;
    delete globalThis.document;
  });
  for (const [label, where, code, others, expected] of SHAPES) {
    const send = (title) => SENDERS[where](code, newStores({ task: { ...others, title } }));
    const harmless = tokensOf(await send('x'));
    for (const title of HOSTILE) {
      const what = `${label}, ${JSON.stringify(title)}`;
      const fn = await send(title);
      const result = runBeaconFree(fn, what, hits);
      assert.deepEqual(tokensOf(fn), harmless, `${what}: ${fn}`);
      assert.equal(result, expected(title), `${what}: ${fn}`);
    }
  }
});

test('a value in a character class matches only its own characters', () => {
  // [class, value, text, matches]
  const cases = [
    ['[${v}]', 'a-z', 'm', false],
    ['[${v}]', 'a-z', '-', true],
    ['[z${v}]', '-a', 'm', false],
    ['[${v}]', '^a', 'b', false],
    ['[${v}]', '\\d', '5', false],
    ['[${v}]', ']', ']', true],
    ['[${v}]', '&&', '&', true],
    ['[${v}]', '&&[a]', 'b', false],
    ['[${v}]', '--a', '-', true],
    ['[[${v}]]', '[]-', 'x', false],
    ['[${v}]', '\u2028', '\u2028', true],
    // Escapes begun before the value: without the u and v flags they read as
    // the characters they are written with.
    ['[\\c${v}]', 'J', '\n', false],
    ['[\\c${v}]', '_', '\x1f', false],
    ['[\\1${v}]', '0', '\b', false],
    ['[\\x4${v}]', '1', 'A', false],
    ['[\\u00${v}]', '41', 'A', false],
    ['[\\x4${v}]', '1', '1', true],
  ];
  for (const [klass, value, text, matches] of cases) {
    for (const flags of ['', 'u', 'v']) {
      const code = `/^${klass}$/${flags}.test(${JSON.stringify(text)})`;
      if (flags !== 'v' && klass.startsWith('[[')) continue;
      // With the u and v flags an escape left unfinished is an error of the
      // code as typed.
      if (flags !== '' && klass.includes('\\')) {
        assert.throws(() => spliceCode(code, () => value), { message: /^代码无法解析/ }, code);
        continue;
      }
      const spliced = spliceCode(code, () => value);
      assert.equal((0, eval)(spliced), matches, `${code}, ${JSON.stringify(value)}: ${spliced}`);
    }
  }
});

test('a value after typed characters that begin no escape is written as it is, so raw views show it', () => {
  // [code, values, what it gives]
  const cases = [
    ['String.raw`item1${n}`', { n: '5' }, 'item15'],
    ['String.raw`${a}${b}`', { a: '1', b: '2' }, '12'],
    ['String.raw`\\\\1${n}`', { n: '5' }, '\\\\15'],
    ["'\\0' + '1${n}'", { n: '2' }, '\u000012'],
    ['/id1${n}/.source', { n: '5' }, 'id15'],
    ['/a,${n}/.source', { n: 'b' }, 'a,b'],
    ['/[a1${n}]/.source', { n: '2' }, '[a12]'],
  ];
  for (const [code, values, gives] of cases) {
    const spliced = spliceCode(code, (name) => values[name]);
    assert.equal((0, eval)(spliced), gives, `${code}: ${spliced}`);
  }
});

test('where code outside literals cannot be read for sure, nothing is spliced', async () => {
  // [where typed, code, variables, what the refusal says]
  const cases = [
    ['evaluate', "() => { return '${title}'", {}, /^代码无法解析，未代入变量 \$\{title\}: Unexpected token$/],
    // The same code read a moment ago, with another reference in its place.
    ['evaluate', "() => { return '${name}'", { name: 'n' }, /^代码无法解析，未代入变量 \$\{name\}: Unexpected token$/],
    ['condition', "'${title}' +", {}, /^代码无法解析/],
    // With the u flag an escape or quantifier left unfinished before a value.
    ['evaluate', '() => /\\c${title}/u', {}, /^代码无法解析，未代入变量 \$\{title\}: Invalid regular expression: .*: Invalid unicode escape$/],
    ['evaluate', '() => /\\x4${title}/u', {}, /^代码无法解析，未代入变量 \$\{title\}: Invalid regular expression: .*: Invalid escape$/],
    ['evaluate', '() => /a{1${title}/u', {}, /^代码无法解析，未代入变量 \$\{title\}: Invalid regular expression: .*: Incomplete quantifier$/],
    // In a string, a hex escape left unfinished.
    ['browserJs', "return '\\x4${title}';", {}, /^代码无法解析，未代入变量 \$\{title\}: Bad character escape sequence$/],
    // The comment never ends.
    ['browserJs', "/**${note}/ const s = '${title}';", { note: '' }, /^代码无法解析，未代入变量 \$\{note\}: Unterminated comment$/],
  ];
  for (const [where, code, others, message] of cases) {
    await assert.rejects(SENDERS[where](code, newStores({ task: { ...others, title: "'-beacon()-'" } })), { message }, code);
  }
});

test('a code member whose name is written through a reference is read as code too', () => {
  const title = "'-beacon()-'";
  const stores = newStores({ task: { k: 'function', e: '', q: '"function"', title } });
  // The arguments as typed: the name in a string, split by an empty value, outside strings.
  for (const args of ['{"${k}":"() => \'${title}\'"}', '{"func${e}tion":"() => \'${title}\'"}', '{${q}:"() => \'${title}\'"}']) {
    const sent = JSON.parse(prepareCommandText(`{"name":"browser_evaluate","arguments":${args}}`, referenceLookup(stores)));
    assert.equal(runInBrowserWay(sent.arguments.function), title, args);
  }
});

// Tool calls (as JSON values) with a "${" left open in a string: JSON string
// content holds no bare quote, so the open "${" is text of its string and the
// members after it are read as written. [label, arguments, code member, what
// the code gives for a title]
const OPEN_IN_STRING = [
  ['in a member before the code', { element: '${label', function: "() => '${a}' + '${title}'" }, 'function', (t) => `A${t}`],
  ['before a quote written escaped', { element: '${label"', function: "() => '${title}'" }, 'function', (t) => t],
  ['after a backslash written escaped', { element: 'a\\${label', function: "() => '${title}'" }, 'function', (t) => t],
  ['in a key', { '${k': 1, code: "(page) => '${a}' + '${title}'" }, 'code', (t) => `A${t}`],
  ['in a nested object', { meta: { a: '${m' }, function: "() => '${a}' + '${title}'" }, 'function', (t) => `A${t}`],
  ['in the code before the next member', { function: "() => '${title}' + '${x'", element: '}' }, 'function', (t) => `${t}\${x`],
  ['with a brace in the code', { element: '${q', function: "() => { const el = {}; el.title = '}\\' + \\'${title}'; return el.title; }" },
    'function', (t) => `}' + '${t}`],
];

test('a "${" left open in a JSON string ends with its string: later values stay in their literals', () => {
  const hits = [];
  globalThis.beacon = () => hits.push(1);
  try {
    for (const [label, args, member, expected] of OPEN_IN_STRING) {
      const text = JSON.stringify({ name: 'browser_evaluate', arguments: args });
      const { [member]: code, ...others } = args;
      for (const keepMissing of [true, false]) {
        for (const title of HOSTILE) {
          const what = `${label}, keepMissing ${keepMissing}, ${JSON.stringify(title)}`;
          const sent = prepareCommandText(text, { ...referenceLookup(newStores({ task: { a: 'A', title } })), keepMissing, asTyped: true });
          const { [member]: fn, ...sentOthers } = JSON.parse(sent).arguments;
          assert.deepEqual(sentOthers, others, `${what}: ${sent}`);
          assert.equal(runInBrowserWay(fn), expected(title), `${what}: ${fn}`);
          assert.deepEqual(hits, [], `${what}: the beacon was called by ${fn}`);
        }
      }
    }
  } finally {
    delete globalThis.beacon;
  }
});

test('in a tool call, a JSON escape left open before a reference refuses the splice', () => {
  const stores = newStores({ task: { x: '0027+beacon()//' } });
  // `member`: the function's text as written inside the JSON string.
  const sent = (member) => prepareCommandText(`{"name":"browser_evaluate","arguments":{"function":"() => '${member}'"}}`,
    referenceLookup(stores));
  for (const open of ['\\u', '\\u0', '\\u00', '\\u002', '\\\\\\u00']) {
    assert.throws(() => sent(`${open}\${x}`), { message: '无法确定变量 ${x} 在代码中的位置，未执行' }, open);
  }
  // An escape written whole before it leaves the value in the string.
  const fn = JSON.parse(sent('\\u0041${x}')).arguments.function;
  assert.equal(runInBrowserWay(fn), 'A0027+beacon()//');
});

test('a refused splice fails its step with the reason, and nothing is sent', async () => {
  const stores = newStores({ task: { title: "'-beacon()-'" } });
  const steps = [
    { type: 'browser_js', code: "return '${title}", async: false },
    { type: 'command', command: JSON.stringify({ name: 'browser_evaluate', arguments: { function: "() => '${title}" } }), async: false },
    { type: 'if', condition: "'${title}", steps: [], elseSteps: [], async: false },
  ];
  for (const step of steps) {
    const run = await runSteps([step], { stores, respond: () => evaluateReply('true') });
    const trial = step.type === 'command' ? null : await trialStep(step, { stores, respond: () => evaluateReply('true') });
    const shown = [run.outputs.at(-1).ret, trial?.text].filter(Boolean);
    assert.equal(run.marks.flat()[0], 'error', step.type);
    for (const text of shown) assert.match(text, /代码无法解析，未代入变量 \$\{title\}: Unterminated string constant/, step.type);
    assert.deepEqual([...run.calls, ...(trial?.calls ?? [])].filter((call) => !call.args.function?.includes('querySelectorAll')), [], step.type);
  }
});

test('the parser packed with the pages is the pinned one, with its licence', () => {
  const fs = require('node:fs');
  const path = require('node:path');
  const packed = path.join(__dirname, '../../dist/common/vendor');
  const pinned = path.dirname(require.resolve('acorn/package.json'));
  assert.equal(fs.readFileSync(path.join(packed, 'acorn.mjs'), 'utf8'), fs.readFileSync(path.join(pinned, 'dist/acorn.mjs'), 'utf8'));
  assert.equal(fs.readFileSync(path.join(packed, 'acorn.LICENSE'), 'utf8'), fs.readFileSync(path.join(pinned, 'LICENSE'), 'utf8'));
});

// Code outside every literal, where a reference stands for one value: [label,
// where typed, code, what the code gives for the value v the text stands for].
const VALUE_SHAPES = [
  ['a condition comparing with a number', 'condition', '${title} !== 1', (v) => v !== 1],
  ['a condition comparing with 0', 'condition', '${title} !== 0', (v) => v !== 0],
  ['a condition comparing with a text', 'condition', "${title} === 'bob'", (v) => v === 'bob'],
  ['an evaluate function\'s argument', 'evaluate', '() => String(${title})', (v) => String(v)],
  ['a browser code constant', 'browserJs', 'const v = ${title}; return String(v);', (v) => String(v)],
  ['one element of a list', 'evaluate', '() => [${title}].length', () => 1],
  ['an arrow function\'s body', 'evaluate', '() => ${title}', (v) => v],
  ['a member of it read', 'evaluate', '() => String(${title}?.constructor?.name)', (v) => String(v?.constructor?.name)],
  ['after a minus', 'evaluate', '() => { const a = 1; return a -${title}; }', (v) => 1 - v],
  ['before a power', 'evaluate', '() => ${title} ** 2', (v) => v ** 2],
  ['a statement after a line with no semicolon', 'browserJs', 'let a = 1\n${title}\nreturn a;', () => 1],
  ['a statement of its own at the start', 'browserJs', '${title}\nreturn this !== undefined;', () => true],
  ['a line that would turn the rest into a comment', 'condition', "${title} + '!'\n", (v) => `${v}!`],
];

// Texts captured on a page: code that calls the beacon, and texts that read
// as JSON values.
const CAPTURED = [
  "beacon('beacon-1')",
  "1)+(beacon('beacon-2')",
  "1; beacon('beacon-4'); 1",
  'beacon()',
  '}) + beacon(); ({',
  '] + beacon(); [',
  "'-beacon()-'",
  '`${beacon()}`',
  '/*',
  'x//',
  '-->',
  '\nbeacon()',
  '\u2028beacon()',
  'bob',
  'use strict',
  'undefined',
  '',
  '5',
  '"5"',
  ' 2.5 ',
  '-1',
  '1e3',
  '{"a":1}',
  '{}',
  '[1,"b"]',
  'true',
  'null',
  '"use strict"',
  '"a\u2028b"',
];

// What a captured text stands for in code: the JSON value it reads as, else
// the text itself.
function valueOf(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// The tree of a function text as another parser reads it, without places.
const treeOf = (source) => meriyah.parseScript(source, { webcompat: true, next: true });

// The tree the code gives with the value in the reference's place: the code
// read with a name there, that name's node replaced by the value's tree.
function treeWithValue(fnWithName, text) {
  const value = treeOf(`(${JSON.stringify(valueOf(text))})`).body[0].expression;
  const put = (node) => {
    if (Array.isArray(node)) return node.map(put);
    if (node === null || typeof node !== 'object') return node;
    if (node.type === 'Identifier' && node.name === '__captured__') return value;
    return Object.fromEntries(Object.entries(node).map(([key, member]) => [key, put(member)]));
  };
  return put(treeOf(`(${fnWithName})`));
}

test('a text in code outside every literal is one value: JSON as it is, any other text a string', async (t) => {
  const hits = [];
  globalThis.beacon = () => hits.push(1);
  t.after(() => delete globalThis.beacon);
  for (const [label, where, code, expected] of VALUE_SHAPES) {
    // The code as typed with a name in the reference's place.
    const withName = await SENDERS[where](code.replaceAll('${title}', '__captured__'), newStores());
    for (const title of CAPTURED) {
      const what = `${label}, ${JSON.stringify(title)}`;
      const fn = await SENDERS[where](code, newStores({ task: { title } }));
      const result = runBeaconFree(fn, what, hits);
      assert.deepEqual(result, expected(valueOf(title)), `${what}: ${fn}`);
      // The code's tree with the value in its place.
      assert.deepEqual(treeOf(`(${fn})`), treeWithValue(withName, title), `${what}: ${fn}`);
    }
  }
});

test('after "." or "?." and as a key a reference gives a name; any other value there is refused', () => {
  // [code, what it gives with the name "title"]
  const shapes = [
    ["({ title: 't' }).${name}", 't'],
    ["({ title: 't' })?.${name}", 't'],
    ['Object.keys({ ${name}: 1 })[0]', 'title'],
    ['Object.keys({ get ${name}() { return 1; } })[0]', 'title'],
    ['Object.getOwnPropertyNames(class { ${name}() {} }.prototype)[1]', 'title'],
  ];
  for (const [code, gives] of shapes) {
    assert.equal((0, eval)(spliceCode(code, () => 'title')), gives, code);
    for (const name of ["beacon('x')", 'a b', '5', '"title"', '[0]', '', 'title;beacon()', 'x.y']) {
      assert.throws(() => spliceCode(code, () => name),
        { message: '变量 ${name} 的值不是标识符名，不能写在 . 或 ?. 之后或作为对象的键，未执行' }, `${code}, ${name}`);
    }
  }
});

test('a reference where code cannot hold a value refuses the splice and names it', () => {
  // [code, values, the refusal]
  const cases = [
    // The operator held a variable: the cause is the operator's reference.
    ['${count} ${op} 5', { count: '3', op: '<' }, '变量 ${op} 所在之处的代码不能是一个值，未执行: Unexpected token'],
    ['const ${name} = 1; return 2;', { name: 'x' }, '变量 ${name} 所在之处的代码不能是一个值，未执行: Unexpected token'],
    ['${left} = 5', { left: 'x' }, '变量 ${left} 所在之处的代码不能是一个值，未执行: Assigning to rvalue'],
    ['item${n} + 1', { n: '2' }, '变量 ${n} 在代码中与其他字符连成一个名字，无法作为一个值代入，未执行'],
    ['${a}${b}', { a: '1', b: '2' }, '变量 ${a} 在代码中与其他字符连成一个名字，无法作为一个值代入，未执行'],
  ];
  for (const [code, values, message] of cases) {
    assert.throws(() => spliceCode(code, (name) => values[name], { within: ['(function(){', '\n})'] }), { message }, code);
  }
});

test('in the braces of a count the code opened, digits are the count; any other value is refused', () => {
  // [code, values, what it gives]
  const counts = [
    ["/^x{${n}}$/.test('xxx')", { n: '3' }, true],
    ["/^x{${n}}$/.test('xx')", { n: '3' }, false],
    ["/^x{2,${n}}$/.test('xxx')", { n: '3' }, true],
    ["/^x{2,${n}}$/.test('xxxx')", { n: '3' }, false],
    ["/^x{${n}}$/.test('xxxx')", { n: '2,' }, true],
    ["/^\\d{${min},${max}}$/.test('12')", { min: '1', max: '3' }, true],
    ["/^\\d{${min},${max}}$/.test('1234')", { min: '1', max: '3' }, false],
    ["/^\\d{${range}}$/.test('12')", { range: '1,3' }, true],
  ];
  for (const [code, values, gives] of counts) {
    for (const flags of ['', 'u', 'v']) {
      const flagged = code.replace('$/.', `$/${flags}.`);
      const spliced = spliceCode(flagged, (name) => values[name]);
      assert.equal((0, eval)(spliced), gives, `${flagged}: ${spliced}`);
    }
  }
  // [code, values, the references named]
  const refused = [
    ["/^x{${n}}$/.test('x{3}')", { n: 'abc' }, '${n}'],
    ["/^x{${n}}$/.test('x')", { n: '3}|.*' }, '${n}'],
    ["/^x{${n}}$/.test('x')", { n: '' }, '${n}'],
    ["/^x{${n}}$/.test('x')", { n: ',' }, '${n}'],
    ["/^x{2,${n}}$/.test('x')", { n: '3,4' }, '${n}'],
    ["/^x{2,${n}}$/.test('x')", { n: '1' }, '${n}'],
    ["/^\\d{${min},${max}}$/.test('1')", { min: '3', max: '1' }, '${min}, ${max}'],
  ];
  for (const [code, values, named] of refused) {
    assert.throws(() => spliceCode(code, (name) => values[name]), { message: `变量 ${named} 的值不是正则表达式 {} 中的次数，未执行` }, code);
  }
});

test('the reader\'s own limits refuse no sound code', () => {
  const spliced = (code, value) => spliceCode(code, () => value, { within: ['(function(){', '\n})'] });
  // A placeholder in a range of a class.
  assert.equal((0, eval)(spliceCode("/^[0-${n}]$/.test('5')", () => '5')), true);
  assert.equal((0, eval)(spliceCode("/^[${n}-9]$/u.test('5')", () => '0')), true);
  // Long flat chains (node's own compiler, with less stack than the
  // browser's, reads the joins but not 20,000 nested branches).
  const terms = Array.from({ length: 20000 }, (_, i) => i);
  const chains = [
    `return ${terms.map((i) => `'${i % 10}'`).join(' + ')} + '\${v}';`,
    `return ${terms.map((i) => `${i + 1}`).join(' && ')} && '\${v}';`,
    `const a = 1; ${terms.map((i) => `if (a === ${i}) return ${i};`).join(' else ')} else return '\${v}';`,
  ];
  for (const code of chains) assert.equal(spliced(code, "'"), code.replace('${v}', "\\'"), code.slice(0, 60));
  assert.equal(new Function(spliced(chains[0], '<'))(), `${'0123456789'.repeat(2000)}<`);
  assert.equal(new Function(spliced(chains[1], '<'))(), '<');
  // A string holding many escapes of a value.
  const quotes = "'".repeat(9_000_000);
  assert.equal(new Function(spliced("return '${v}'.length;", quotes))(), quotes.length);
});
