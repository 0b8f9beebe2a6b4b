'use strict';
// The console page's DOM-free pieces: text helpers, stored histories, images
// found in answers, the parameter help against the pinned server.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { replyText, schemaProblems } = require('./mcp_fixtures');

// No problem of any kind against the tool's schema.
const fitsSchema = (call) => {
  const problems = schemaProblems(call);
  return problems.tool && Object.values(problems).every((v) => !Array.isArray(v) || v.length === 0);
};

const load = (file) => import(`../../dist/${file}`);

// A storage with a quota, as local storage behaves when it is full.
function memoryStorage(quota = Infinity, initial = {}) {
  const items = new Map(Object.entries(initial));
  const size = () => [...items.values()].reduce((n, v) => n + v.length, 0);
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem(key, value) {
      const old = items.get(key);
      items.set(key, String(value));
      if (size() > quota) {
        if (old === undefined) items.delete(key);
        else items.set(key, old);
        throw new Error('QuotaExceededError');
      }
    },
  };
}

describe('text helpers', () => {
  it('escape, clip and format', async () => {
    const t = await load('common/text_format.js');
    const cases = [
      [t.escapeHtml(`<img src="x" onerror='y'>&`), '&lt;img src=&quot;x&quot; onerror=&#039;y&#039;&gt;&amp;'],
      [t.escapeHtml(undefined), ''],
      [t.escapeHtml(0), '0'],
      [t.clipText('a😀b', 2), 'a'],
      [t.clipText('abc', 5), 'abc'],
      [t.shorten('abcdef', 3), 'abc...'],
      [t.shorten('abc', 3), 'abc'],
      [t.formatTime(new Date(2024, 2, 7, 9, 5, 3)), '09:05:03'],
      [t.formatDateTime(new Date(2024, 2, 7, 19, 5, 3)), '2024/3/7 19:05:03'],
      [t.formatSize(512), '512 B'],
      [t.formatSize(1536), '1.5 KB'],
      [t.formatSize(1024 * 1024 * 300), '300 MB'],
      [t.formatSize(-1), '-'],
      [t.unescapeSequences('a\\nb\\t\\"c\\\' \\x'), 'a\nb\t"c\' \\x'],
    ];
    for (const [actual, expected] of cases) assert.equal(actual, expected);
  });

  it('cuts long texts into pieces at line breaks, else mid-line but not inside a pair', async () => {
    const t = await load('common/text_format.js');
    const cases = [
      ['', 4, []],
      ['abc', 4, [[0, 3]]],
      ['ab\ncdef\ng', 4, [[0, 3], [3, 7], [7, 9]]],
      ['abcdefghij', 4, [[0, 4], [4, 8], [8, 10]]],
      ['abc😀def', 4, [[0, 3], [3, 7], [7, 8]]],
      ['😀', 1, [[0, 1], [1, 2]]],
    ];
    for (const [text, size, expected] of cases) {
      const chunks = t.textChunks(text, size);
      assert.deepEqual(chunks, expected, text);
      assert.equal(chunks.map(([a, b]) => text.slice(a, b)).join(''), text);
    }
    assert.equal(t.wrappedLineCount('ab\n\nabcdefg', 0, 11, 3), 5);
    assert.equal(t.wrappedLineCount('abcdef\nxy', 2, 6, 3), 2);
  });

  it('show a server\'s text without its terminal codes, as node strips them', async () => {
    const { outputEntry } = await load('common/output_entry.js');
    const { styleText, inspect, stripVTControlCharacters } = require('node:util');
    // Codes written whatever the output is, as a server writing for a terminal does.
    const RAW = { validateStream: false };
    const link = (address, text) => `\u001b]8;;${address}\u001b\\${text}\u001b]8;;\u001b\\`;
    // [label, a text as a server or a terminal program writes it]
    const cases = [
      ['a call log dimmed', `### Error\nError: page.goto: net::ERR_CONNECTION_REFUSED\nCall log:\n${styleText('dim', '  - navigating to "http://127.0.0.1:9/"', RAW)}\n`],
      ['colours nested', styleText(['bold', 'underline'], `错误 ${styleText('red', 'x', RAW)} 结束`, RAW)],
      ['an object inspected in colour', inspect({ a: [1, 'two', null], when: new Date(0) }, { colors: true })],
      ['a line erased and the cursor moved', '\u001b[2K\u001b[1G50%\u001b[?25l\u001b[38;5;208m!\u001b[0m'],
      ['eight-bit introducers', '\u009b31mred\u009b0m'],
      ['a link and a window title', `${link('http://127.0.0.1/doc', '文档')} \u001b]0;title\u0007after`],
      ['no codes at all', '[2m stays [0m, as does 中文'],
    ];
    for (const [label, text] of cases) {
      const entry = outputEntry('send', text, true);
      assert.equal(entry.return, stripVTControlCharacters(text), label);
      assert.ok(!entry.return.includes('\u001b'), label);
    }
  });
});

describe('stored histories', () => {
  it('read damaged values as empty or cleaned', async () => {
    const h = await load('agent/history_store.js');
    const item = { command: '{"name":"x"}', timestamp: '2024/3/7 09:05:03' };
    const cases = [
      [{}, [], []],
      [{ commandHistory: 'not json', urlHistory: '{' }, [], []],
      [{ commandHistory: '{"command":"x"}', urlHistory: '"u"' }, [], []],
      [{ commandHistory: JSON.stringify([item, null, 'x', { command: 5, timestamp: 't' }, { ...item, extra: 1 }]),
        urlHistory: JSON.stringify(['a', 1, 'a', null, 'b']) }, [item, item], ['a', 'b']],
      [{ commandHistory: JSON.stringify(Array(30).fill(item)), urlHistory: JSON.stringify([...'abcdefghijkl']) },
        Array(20).fill(item), [...'abcdefghij']],
    ];
    for (const [stored, commands, urls] of cases) {
      const storage = memoryStorage(Infinity, stored);
      assert.deepEqual(h.readCommandHistory(storage), commands, JSON.stringify(stored));
      assert.deepEqual(h.readUrlHistory(storage), urls, JSON.stringify(stored));
    }
    const refusing = { getItem() { throw new Error('SecurityError'); } };
    assert.deepEqual(h.readCommandHistory(refusing), []);
  });

  it('add newest first within their caps', async () => {
    const h = await load('agent/history_store.js');
    let commands = [];
    for (let i = 0; i < 25; i++) commands = h.withCommand(commands, 'same', `t${i}`);
    assert.equal(commands.length, 20);
    assert.equal(commands[0].timestamp, 't24');
    let urls = [];
    for (const url of ['a', 'b', 'a&<', 'b']) urls = h.withUrl(urls, url);
    assert.deepEqual(urls, ['b', 'a&<', 'a']);
  });

  it('keep the newest entries that fit a full storage', async () => {
    const h = await load('agent/history_store.js');
    const items = Array.from({ length: 5 }, (_, i) => ({ command: 'x'.repeat(100), timestamp: `t${i}` }));
    const storage = memoryStorage(350);
    assert.equal(h.writeHistory(storage, 'commandHistory', items), 2);
    assert.deepEqual(JSON.parse(storage.getItem('commandHistory')).map((i) => i.timestamp), ['t0', 't1']);
    assert.equal(h.writeHistory(memoryStorage(1), 'urlHistory', ['a']), 0);
  });
});

describe('images in answers', () => {
  const PNG = 'iVBORw0KGgo=';
  it('come from image items, data addresses or image addresses', async () => {
    const { findResultImages } = await load('common/result_images.js');
    const item = (extra) => ({ type: 'image', data: PNG, ...extra });
    const cases = [
      ['tool result', JSON.stringify({ content: [{ type: 'text', text: 'x' }, item({ mimeType: 'image/jpeg' })] }),
        ['data:image/jpeg;base64,' + PNG]],
      ['lone item', JSON.stringify(item()), ['data:image/png;base64,' + PNG]],
      ['array of items', JSON.stringify([item(), { type: 'text' }, item({ mimeType: 'image/webp' })]),
        ['data:image/png;base64,' + PNG, 'data:image/webp;base64,' + PNG]],
      ['other kinds are refused', JSON.stringify({ content: [item({ mimeType: 'image/svg+xml' }), item({ mimeType: 'text/html' })] }), []],
      ['data that is not base64', JSON.stringify([item({ data: 'PHN2Zz4=" onerror="x' })]), []],
      ['data address in text', `see data:image/gif;base64,${PNG} here`, ['data:image/gif;base64,' + PNG]],
      ['upper-case kind is not a data address', `data:image/PNG;base64,${PNG}`, []],
      ['image address', 'look at https://example.test/a/b.PNG and http://x.test/c.svg?x=1 or \'https://y.test/d.jpeg\'',
        ['https://example.test/a/b.PNG', 'http://x.test/c.svg?x=1', 'https://y.test/d.jpeg']],
      ['address of no image', 'https://example.test/a.png.html ftp://x.test/a.png', []],
      ['plain text', 'hello', []],
    ];
    for (const [what, text, expected] of cases) {
      assert.deepEqual(findResultImages(text).map((i) => i.src), expected, what);
    }
    const remote = findResultImages('https://example.test/a.gif');
    assert.deepEqual(remote, [{ src: 'https://example.test/a.gif', remote: true }]);
    assert.deepEqual(findResultImages('https://example.test/a.gif', { searchAddresses: false }), []);
  });

  it('of a recorded screenshot reply', async () => {
    const { findResultImages } = await load('common/result_images.js');
    const images = findResultImages(replyText('24-browser_take_screenshot.json'));
    assert.equal(images.length, 1);
    assert.match(images[0].src, /^data:image\/png;base64,iVBOR/);
  });
});

describe('parameter help', () => {
  it('describes tools and examples the pinned server takes', async () => {
    const { getCommandParamsFromDB, HELP_TOOLS } = await load('agent/param_help_data.js');
    assert.deepEqual(HELP_TOOLS, ['browser_navigate', 'browser_click', 'browser_type']);
    for (const name of HELP_TOOLS) {
      const help = getCommandParamsFromDB(name);
      const call = { name, arguments: Object.fromEntries(help.params.map((p) => [p.name, p.format])) };
      assert.ok(fitsSchema(call), `${name} parameters: ${JSON.stringify(schemaProblems(call))}`);
      for (const example of help.examples) {
        const parsed = JSON.parse(example.code);
        assert.equal(parsed.name, name);
        assert.deepEqual(Object.keys(parsed), ['name', 'arguments']);
        assert.ok(fitsSchema(parsed), `${name}: ${example.title}: ${JSON.stringify(schemaProblems(parsed))}`);
      }
    }
    assert.equal(getCommandParamsFromDB('browser_take_screenshot'), null);
    assert.equal(getCommandParamsFromDB('constructor'), null);
  });
});
