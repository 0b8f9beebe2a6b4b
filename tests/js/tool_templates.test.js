'use strict';
// Every command template of the function tree and every example of the tool
// reference page, checked against the pinned server's tool schemas.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  commandTemplates, isSnapshotFilterMarker, subCommandTemplates, submenuData, toolItems,
} = require('../../dist/agent/command_templates.js');
const { rewriteCommandText } = require('../../dist/common/tool_args.js');
const { allCapsTools, schemaProblems, tools } = require('./mcp_fixtures.js');

const HELP_PAGE = fs.readFileSync(path.join(__dirname, '..', '..', 'dist', 'help.html'), 'utf8');

function assertFitsSchema(text, label, catalogue = tools) {
  const call = JSON.parse(text);
  assert.deepEqual(Object.keys(call), ['name', 'arguments'], `${label}: keys`);
  const problems = schemaProblems(call, catalogue);
  assert.ok(problems.tool, `${label}: the server has no tool ${call.name}`);
  assert.deepEqual({ missing: problems.missing, unknown: problems.unknown, invalid: problems.invalid },
    { missing: [], unknown: [], invalid: [] }, label);
}

test('every tool item and submenu template is a call the server takes once ref is rewritten', () => {
  const templates = [
    ...toolItems.map((item) => [item.label, commandTemplates[item.command], item.command]),
    ...Object.values(submenuData).flat().map((entry) => [entry.label, subCommandTemplates[entry.key]]),
  ];
  let calls = 0;
  for (const [label, template, command] of templates) {
    assert.equal(typeof template, 'string', `${label} has a template`);
    if (isSnapshotFilterMarker(template)) continue;
    assert.equal(template, JSON.stringify(JSON.parse(template)), `${label} is compact`);
    if (command) assert.equal(JSON.parse(template).name, command, `${label} calls its own tool`);
    assertFitsSchema(rewriteCommandText(template), label);
    calls++;
  }
  assert.equal(calls, toolItems.length + 62);
});

test('the tree has 21 tool items, 11 of them with submenus of 66 entries, 4 of which filter snapshots', () => {
  assert.equal(toolItems.length, 21);
  assert.deepEqual(toolItems.filter((item) => item.submenu).map((item) => item.command), Object.keys(submenuData));
  const entries = Object.values(submenuData).flat();
  assert.equal(entries.length, 66);
  assert.equal(new Set(entries.map((entry) => entry.key)).size, 66);
  assert.equal(entries.filter((entry) => isSnapshotFilterMarker(subCommandTemplates[entry.key])).length, 4);
});

// The reference page, read as text: its sections, contents links and examples.
const unescape = (text) => text.replace(/&quot;/g, '"').replace(/&#x27;/g, "'").replace(/&lt;/g, '<')
  .replace(/&gt;/g, '>').replace(/&amp;/g, '&');
const sections = [...HELP_PAGE.matchAll(/<section class="section" id="([^"]+)">([\s\S]*?)<\/section>/g)]
  .map(([, id, body]) => ({ id, body }));
const toolSections = sections.filter((section) => section.id !== 'general');

test('the reference page has the general notes and one section per tool, each linked from the contents', () => {
  const links = [...HELP_PAGE.matchAll(/<a class="toc-link" href="#([^"]+)">/g)].map((m) => m[1]);
  assert.equal(sections[0].id, 'general');
  assert.equal(toolSections.length, 49);
  assert.deepEqual(links, sections.map((section) => section.id));
  const groups = [...HELP_PAGE.matchAll(/<div class="toc-group-title">([^<]+)<\/div>/g)].map((m) => m[1]);
  assert.deepEqual(groups, ['📌 通用说明', '核心命令', '网络命令', '存储命令', '开发者工具', '坐标操作', 'PDF和测试']);
});

test('each tool section names the parameters its tool really has, and the capability it needs', () => {
  for (const { id, body } of toolSections) {
    const tool = allCapsTools.find((t) => t.name === id);
    assert.ok(tool, `the server has no tool ${id}`);
    const shown = [...body.matchAll(/<tr><td><code>([^<]+)<\/code><\/td>/g)].map((m) => m[1]);
    assert.deepEqual(shown.sort(), Object.keys(tool.inputSchema.properties || {}).sort(), id);
    const needsCaps = !tools.some((t) => t.name === id);
    assert.equal(/（需 --caps=[a-z]+）<\/h2>/.test(body), needsCaps, `${id}: capability in the heading`);
  }
});

test('every example of the reference page is a call of its section tool that the server takes', () => {
  let count = 0;
  for (const { id, body } of toolSections) {
    const examples = [...body.matchAll(/<pre>([^<]*)<\/pre><button class="copy-btn" type="button">复制<\/button>/g)];
    assert.ok(examples.length > 0, `${id} has examples`);
    for (const [, escaped] of examples) {
      const text = unescape(escaped);
      assert.equal(JSON.parse(text).name, id, text);
      assertFitsSchema(text, `${id}: ${text}`, allCapsTools);
      count++;
    }
  }
  assert.equal(count, 110);
});
