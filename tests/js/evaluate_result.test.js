'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseEvaluateResult, readEvaluateValue } = require('../../dist/common/evaluate_result.js');
const { replyText } = require('./mcp_fixtures.js');

// Replies the page code of the element search and the runner expects; the
// echoed code after the section holds text that must not count.
const reply = (section, isError = false) => JSON.stringify({
  content: [{ type: 'text', text: `### Result\n${section}\n### Ran Playwright code\n\`\`\`js\n### Result\n"true"\n\`\`\`` }],
  ...(isError ? { isError } : {}),
});

function quietly(fn) {
  const warnings = [];
  const original = console.warn;
  console.warn = (...args) => warnings.push(args.join(' '));
  try {
    return [fn(), warnings];
  } finally {
    console.warn = original;
  }
}

test('parseEvaluateResult on recorded and measured replies', () => {
  // [label, reply text, value, logged]
  const cases = [
    ['object', replyText('05-browser_evaluate_object.json'), { a: 1, b: [1, 2], s: 'x\ny' }, false],
    ['plain text', replyText('04-browser_evaluate_title.json'), null, false],
    ['undefined', replyText('06-browser_evaluate_undefined.json'), null, true],
    ['thrown', replyText('07-browser_evaluate_throw.json'), null, false],
    ['wait reply', replyText('21-browser_wait_for_text.json'), null, true],
    ['no Result section', replyText('13-browser_type.json'), null, true],
    ['JSON text returned', reply(JSON.stringify(JSON.stringify({ id: 'kw', className: 'a "b"' }))), { id: 'kw', className: 'a "b"' }, false],
    ['pretty object', reply('{\n  "found": false,\n  "count": 0\n}'), { found: false, count: 0 }, false],
    ['boolean', reply('true'), true, false],
    ['text true', reply('"true"'), true, false],
    ['text false only in the code', reply('false'), false, false],
    ['number', reply('5'), 5, false],
    ['failed call with a value', reply('{"a":1}', true), null, false],
    ['not JSON', 'oops', null, true],
  ];
  for (const [label, text, expected, logged] of cases) {
    const [value, warnings] = quietly(() => parseEvaluateResult(text));
    assert.deepEqual(value, expected, label);
    assert.equal(warnings.length > 0, logged, label);
    if (logged) assert.match(warnings[0], /^\[parseEvaluateResult\] 解析失败:/);
  }
});

test('readEvaluateValue gives the returned value itself', () => {
  const cases = [
    [replyText('04-browser_evaluate_title.json'), { found: true, value: 'Probe Page' }],
    [replyText('09-browser_evaluate_element_target.json'), { found: true, value: 'kw:INPUT' }],
    [reply('"{\\"a\\":1}"'), { found: true, value: '{"a":1}' }],
    [reply('true'), { found: true, value: true }],
    [replyText('06-browser_evaluate_undefined.json'), { found: false }],
    [replyText('07-browser_evaluate_throw.json'), { found: false }],
    [reply('"true"', true), { found: false }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(readEvaluateValue(text), expected, text);
});
