'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { readToolOutcome } = require('../../dist/common/tool_outcome.js');
const { replyText } = require('./mcp_fixtures.js');

test('recorded replies: success, failure and message', () => {
  const cases = [
    ['02-browser_navigate.json', true, /^### Ran Playwright code/],
    ['04-browser_evaluate_title.json', true, /^### Result\n"Probe Page"/],
    ['07-browser_evaluate_throw.json', false, /^### Error\nError: boom/],
    ['12-browser_type_ref_REJECT.json', false, /expected string, received undefined/],
    ['18-browser_click_badref.json', false, /Ref e999 not found/],
    ['34-unknown_tool.json', false, /Tool "browser_no_such_tool" not found/],
    ['36-browser_navigate_refused.json', false, /ERR_UNSAFE_PORT/],
  ];
  for (const [file, ok, text] of cases) {
    const outcome = readToolOutcome(replyText(file));
    assert.equal(outcome.ok, ok, file);
    assert.match(outcome.text, text, file);
    assert.deepEqual(outcome.images, [], file);
    assert.equal(typeof outcome.result, 'object', file);
  }
});

test('recorded screenshot: the image item is read', () => {
  const outcome = readToolOutcome(replyText('24-browser_take_screenshot.json'));
  assert.equal(outcome.ok, true);
  assert.equal(outcome.images.length, 1);
  assert.equal(outcome.images[0].mimeType, 'image/png');
  assert.ok(outcome.images[0].data.startsWith('iVBOR'));
});

test('only known raster types with base64 data become images', () => {
  const item = (fields) => JSON.stringify({ content: [{ type: 'text', text: 't' }, { type: 'image', ...fields }] });
  const cases = [
    [{ data: 'AAAA' }, [{ data: 'AAAA', mimeType: 'image/png' }]],
    [{ data: 'AAAA', mimeType: 'image/webp' }, [{ data: 'AAAA', mimeType: 'image/webp' }]],
    [{ data: 'AA==', mimeType: 'image/gif' }, [{ data: 'AA==', mimeType: 'image/gif' }]],
    [{ data: 'AAAA', mimeType: 'image/svg+xml' }, []],
    [{ data: 'AAAA', mimeType: 'text/html' }, []],
    [{ data: 'AA"><img', mimeType: 'image/png' }, []],
    [{ data: 'AAA', mimeType: 'image/png' }, []],
    [{ data: '', mimeType: 'image/png' }, []],
    [{ data: 7, mimeType: 'image/png' }, []],
  ];
  for (const [fields, images] of cases) {
    assert.deepEqual(readToolOutcome(item(fields)).images, images, JSON.stringify(fields));
  }
});

test('texts that are no tool result never throw', () => {
  const cases = [
    ['not json', null, ''],
    ['[1,2]', null, ''],
    ['null', null, ''],
    [undefined, null, ''],
    ['{"content":"x"}', { content: 'x' }, ''],
    ['{"content":[]}', { content: [] }, ''],
    ['{"content":[null,{"text":"second"}]}', { content: [null, { text: 'second' }] }, ''],
    ['{"content":[{"type":"image","data":"AAAA"}]}', { content: [{ type: 'image', data: 'AAAA' }] }, ''],
  ];
  for (const [text, result, first] of cases) {
    const outcome = readToolOutcome(text);
    assert.equal(outcome.ok, true, String(text));
    assert.deepEqual(outcome.result, result, String(text));
    assert.equal(outcome.text, first, String(text));
  }
});

test('only isError true is a failure', () => {
  for (const [flag, ok] of [[true, false], ['true', true], [1, true], [false, true]]) {
    const text = JSON.stringify({ content: [{ type: 'text', text: 'm' }], isError: flag });
    assert.equal(readToolOutcome(text).ok, ok, JSON.stringify(flag));
  }
});
