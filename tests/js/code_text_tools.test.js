'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  editTools, insertTools, insertSecondTools, browserCodePreview, readObjectLiteral, compactCode,
} = require('../../dist/common/code_text_tools.js');

test('edit dialog tools: input → output and message', () => {
  const cases = [
    ['convertToJson', '{ a: 1, \'b\': "x", }', '{"a":1,"b":"x"}', '✓ 已解析对象并转换为JSON'],
    ['convertToJson', '{ "a" : [1, 2] }', '{"a":[1,2]}', '✓ 已压缩JSON'],
    ['convertToJson', '"already"', '"already"', '✓ 已经是JSON字符串格式'],
    ['convertToJson', '{ a: alert(1) }', '{ a: alert(1) }', '✓ 已压缩代码'],
    ['convertToJson', '(function() {\n  return 1;\n}) ()', '(function() { return 1; })()', '✓ 已压缩代码'],
    ['convertToJson', "{ a: 'it\\'s', b: [true, null, -1.5e2, { c: 'd' },], }", '{"a":"it\'s","b":[true,null,-150,{"c":"d"}]}',
      '✓ 已解析对象并转换为JSON'],
    ['formatCode', '"var a = 1;"', 'var a = 1;', '✓ 已从JSON还原'],
    ['formatCode', 'var a = 1;', 'var a = 1;', '✓ 已格式化代码'],
    ['formatCode', '{"a":1}', '{\n  "a": 1\n}', '✓ 已格式化JSON'],
    ['formatCode', '{a:1}', '{\n  "a": 1\n}', '✓ 已格式化代码'],
    ['formatCode', 'if (x) { a(); b(1,2); }', 'if (x) {\n  a();\n  b(1, 2);\n}', '✓ 已格式化代码'],
    ['removeComments', "var u = 'https://' + host; // go\nnext();", "var u = 'https://' + host; \nnext();", '✓ 已清除备注'],
    ['removeComments', 'a();\n/* block\n more */\n\n\n\nb(); // c', 'a();\n\nb();', '✓ 已清除备注'],
    ['removeComments', '"a(); // x\\nb();"', '"a(); \\nb();"', '✓ 已清除备注'],
    ['singleToMulti', 'a();   //   note here  ', 'a();   /* note here */', '✓ 已转换单行备注为多行备注'],
    ['singleToMulti', "go('http://x'); // y", "go('http://x'); /* y */", '✓ 已转换单行备注为多行备注'],
  ];
  for (const [tool, input, text, message] of cases) {
    assert.deepEqual(editTools[tool](input), { text, message, tone: 'ok' }, `${tool}: ${input}`);
  }
  // A second format click lays out the code that the first took from its JSON string.
  const once = editTools.formatCode('"if (a) { b(); }"').text;
  assert.equal(editTools.formatCode(once).text, 'if (a) {\n  b();\n}');
});

test('placeholders of protected schemes cannot be typed by a user', () => {
  const typed = [
    'x = "__URL_PROTOCOL_0__"; // c\ny = "http://a"',
    'x = "\uE0000\uE000" // c\ny = "http://a"',
    'x = "__URL_PLACEHOLDER_0__"; // c\ny = "http://a"',
  ];
  for (const input of typed) {
    const expectedHead = input.split(' //')[0];
    assert.equal(editTools.removeComments(input).text, `${expectedHead} \ny = "http://a"`, input);
    assert.equal(insertSecondTools.removeComments(input), `${expectedHead} \ny = "http://a"`, input);
  }
});

test('insert dialog first set: input → output', () => {
  const cases = [
    ['convertToJson', '{ "a": 1 }', '{"a":1}'],
    ['convertToJson', '{\n\t"a":\n1}', '{"a":1}'],
    ['convertToJson', "'{\"a\":1}'", '{"a":1}'],
    ['convertToJson', "{a: 1, 'b': 2}", '{"a":1,"b":2}'],
    ['convertToJson', 'document.title', '"document.title"'],
    ['formatCode', "{a: 1}", '{\n  "a": 1\n}'],
    ['removeComments', 'a(); // x\n\n\n\nb("https://h/p") /* y */  \n', 'a();\n\nb("https://h/p")'],
    ['singleToMulti', 'a(); // x ', 'a(); /* x  */'],
  ];
  for (const [tool, input, output] of cases) assert.equal(insertTools[tool](input), output, `${tool}: ${input}`);
  assert.throws(() => insertTools.convertToJson('{ a: b() }'));
  assert.throws(() => insertTools.formatCode('x = 1'));
});

test('insert dialog second set: input → output, failures keep the text', () => {
  const cases = [
    ['convertToJson', '', ''],
    ['convertToJson', "{ a: 'x', }", '{"a":"x"}'],
    ['convertToJson', '{ a: f() }', '{ a: f() }'],
    ['convertToJson', '"s"', '"s"'],
    ['convertToJson', 'f(\n  1\n)', 'f( 1 )'],
    ['formatCode', "{a:'x'}", '{\n  "a": "x"\n}'],
    ['formatCode', 'not json', 'not json'],
    ['removeComments', 'a(); // x\n\n\nb("https://h/p//q") /* y */', 'a(); \nb("https://h/p//q")'],
    ['singleToMulti', 'a(); // x', 'a(); /* x*/'],
  ];
  for (const [tool, input, output] of cases) assert.equal(insertSecondTools[tool](input), output, `${tool}: ${input}`);
});

test('object literals are read as data, never run', () => {
  assert.deepEqual(readObjectLiteral('{ __proto__: { polluted: 1 } }'), JSON.parse('{"__proto__":{"polluted":1}}'));
  assert.equal({}.polluted, undefined);
  for (const bad of ['{ a: b }', '{ a: 1 + 2 }', '{ a: `t` }', '{ a: 1 } x', '{ a: "open }', '{ [a]: 1 }']) {
    assert.throws(() => readObjectLiteral(bad), bad);
  }
  assert.equal(compactCode('a   b\n\n  }  )'), 'a b })');
  const source = fs.readFileSync(path.join(__dirname, '../../dist/common/code_text_tools.js'), 'utf8');
  assert.doesNotMatch(source, /\beval\s*\(|new\s+Function|Function\s*\(/);
});

test('browser code preview shows the call the step sends', () => {
  assert.equal(browserCodePreview(' a(); '),
    '生成的browser_evaluate命令:\n\n{\n  "name": "browser_evaluate",\n  "arguments": {\n    "function": "(function(){a();\\n})()"\n  }\n}');
});
