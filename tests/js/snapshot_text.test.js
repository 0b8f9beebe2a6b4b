'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseSnapshotText, readSnapshotElements } = require('../../dist/common/snapshot_text.js');
const { replyText } = require('./mcp_fixtures.js');

const pick = (elements) => elements.map(({ ref, role, text }) => [ref, role, text]);

test('recorded snapshot reply', () => {
  const elements = readSnapshotElements(replyText('03-browser_snapshot.json'));
  assert.equal(elements.length, 15);
  assert.deepEqual(pick(elements).slice(0, 6), [
    ['e1', 'generic', ''],
    ['e2', 'heading', 'Probe heading'],
    ['e3', 'generic', ''],
    ['e4', 'textbox', 'Keyword'],
    ['e5', 'button', 'Search'],
    ['e6', 'paragraph', 'not clicked'],
  ]);
  assert.deepEqual(pick(elements.slice(-2)), [['e14', 'link', 'External link'], ['e15', 'generic', 'hover me']]);
  const search = elements[4];
  assert.equal(search.name, 'Search');
  assert.equal(search.raw, '- button "Search" [ref=e5]');
  assert.equal(search.id, '');
  assert.equal(search.className, '');
});

test('replies without a snapshot block give no elements', () => {
  for (const file of ['02-browser_navigate.json', '14-browser_click.json', '18-browser_click_badref.json']) {
    assert.deepEqual(readSnapshotElements(replyText(file)), [], file);
  }
  assert.deepEqual(parseSnapshotText('- button "Search" [ref=e5]'), []);
  assert.deepEqual(parseSnapshotText(undefined), []);
  assert.deepEqual(readSnapshotElements('not json'), []);
});

const snapshot = (...lines) => ['### Page', '- Page Title: Title [ref=e90]', '### Snapshot', '```yaml', ...lines, '```'].join('\n');

test('spoofed, frame-prefixed, quoted and escaped lines', () => {
  // [snapshot line, element expected ([ref, role, text]) or null]
  const cases = [
    ['- button "Search" [ref=e5] [cursor=pointer]', ['e5', 'button', 'Search']],
    ['- button "In frame" [ref=f1e2]', ['f1e2', 'button', 'In frame']],
    ['- link "Go [ref=e99]" [ref=e3]', ['e3', 'link', 'Go [ref=e99]']],
    ['- button "say \\"hi\\" [ref=e98]" [ref=e8]', ['e8', 'button', 'say "hi" [ref=e98]']],
    ['- button "back\\\\slash" [ref=e9]', ['e9', 'button', 'back\\slash']],
    ["- 'link \"a: b [ref=e97]\" [ref=e10]'", ['e10', 'link', 'a: b [ref=e97]']],
    ["- 'button \"it''s: ok\" [ref=e11]':", ['e11', 'button', "it's: ok"]],
    ["- 'heading \"{x}\" [level=2] [ref=e12]': \"tail: [ref=e96]\"", ['e12', 'heading', '{x}']],
    ['- paragraph [ref=e6]: not clicked [ref=e95]', ['e6', 'paragraph', 'not clicked [ref=e95]']],
    ['- paragraph [ref=e7]: "line\\nnext \\"q\\" \\x41"', ['e7', 'paragraph', 'line\nnext "q" A']],
    ['- text: "[ref=e94]"', null],
    ['- text: button [ref=e93]', null],
    ['- /url: /x[ref=e92]', null],
    ['- button "x" [ref=]', null],
    ['- button "x" [ref=e91] trailing', null],
    ['- button "unterminated [ref=e89]', null],
    ['  - listitem [ref=e13]:', ['e13', 'listitem', '']],
    ['- button "id=\\"kw\\" class=\\"c\\"" [ref=e14]', ['e14', 'button', 'id="kw" class="c"']],
  ];
  for (const [line, expected] of cases) {
    const elements = parseSnapshotText(snapshot(line));
    assert.deepEqual(pick(elements), expected ? [expected] : [], line);
  }
  const attributes = parseSnapshotText(snapshot('- button "id=\\"kw\\"" [ref=e14]'))[0];
  assert.deepEqual([attributes.id, attributes.className], ['', '']);
});

test('only the block under the snapshot heading is read', () => {
  const text = [
    '### Page', '- Page Title: x', '```yaml', '- button "before" [ref=e1]', '```',
    '### Snapshot', '```yaml', '- button "inside" [ref=e2]', '```',
    '- button "after" [ref=e3]', '### Events', '- button "events" [ref=e4]',
  ].join('\r\n');
  assert.deepEqual(pick(parseSnapshotText(text)), [['e2', 'button', 'inside']]);
});
