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
  ['a brace before it in a regular expression', 'evaluate', "() => /^a{${title}}$/.test('a{${title}}')", {}, () => true],
  ['a quantifier begun before it', 'evaluate', "() => /^a{1${title}}$/.test('a{1${title}}')", {}, () => true],
  ['a quantifier begun before it, with a comma', 'evaluate', "() => /^a{1,${title}}$/.test('a{1,${title}}')", {}, () => true],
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
      let result;
      try {
        result = runInBrowserWay(fn);
      } catch (error) {
        assert.fail(`${what}: ${error.message} in ${fn}`);
      }
      assert.deepEqual(hits, [], `${what}: the beacon was called by ${fn}`);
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
    ['evaluate', '() => /a{1${title}}/u', {}, /^代码无法解析，未代入变量 \$\{title\}: Invalid regular expression: .*: Incomplete quantifier$/],
    // In a string, a hex escape left unfinished.
    ['browserJs', "return '\\x4${title}';", {}, /^代码无法解析，未代入变量 \$\{title\}: Bad character escape sequence$/],
    // The comment never ends.
    ['browserJs', "/**${note}/ const s = '${title}';", { note: '' }, /^代码无法解析，未代入变量 \$\{note\}: Unterminated comment$/],
    // A value in code that would turn the rest into a comment.
    ['condition', "${code} + '${title}'\n", { code: 'x//' }, /^变量的值会改变代码的结构，未代入变量 \$\{code\}, \$\{title\}$/],
  ];
  for (const [where, code, others, message] of cases) {
    await assert.rejects(SENDERS[where](code, newStores({ task: { ...others, title: "'-beacon()-'" } })), { message }, code);
  }
  // Code values break the code as typed; the browser then runs none of it.
  assert.equal(spliceCode('${v}', () => "'"), "'");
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
