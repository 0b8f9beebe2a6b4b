'use strict';
// Recorded replies and tool schemas of the pinned @playwright/mcp server.

const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', 'fixtures', 'playwright-mcp-0.0.86');
const tools = JSON.parse(fs.readFileSync(path.join(root, 'tools.json'), 'utf8')).tools;

// The text a tool call resolves with for a recorded reply: its result,
// pretty-printed as the backend writes it.
function replyText(file) {
  const recorded = JSON.parse(fs.readFileSync(path.join(root, 'replies', file), 'utf8'));
  return JSON.stringify(recorded.response.result, null, 2);
}

// What a call lacks or has too many of against the tool's schema; nested
// element lists (browser_fill_form fields) are checked against their items.
function schemaProblems(call) {
  const tool = tools.find((t) => t.name === call.name);
  if (!tool) return { tool: false, missing: [], unknown: [] };
  const problems = { tool: true, missing: [], unknown: [] };
  const check = (schema, value, where) => {
    for (const name of schema.required || []) {
      if (!Object.hasOwn(value, name)) problems.missing.push(where + name);
    }
    for (const name of Object.keys(value)) {
      const member = schema.properties && schema.properties[name];
      if (!member) problems.unknown.push(where + name);
      else if (member.type === 'array' && member.items && member.items.type === 'object' && Array.isArray(value[name])) {
        value[name].forEach((item, i) => check(member.items, item, `${where}${name}[${i}].`));
      }
    }
  };
  check(tool.inputSchema, call.arguments || {}, '');
  return problems;
}

module.exports = { tools, replyText, schemaProblems };
