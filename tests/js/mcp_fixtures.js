'use strict';
// Recorded replies and tool schemas of the pinned @playwright/mcp server.

const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', 'fixtures', 'playwright-mcp-0.0.86');
const readTools = (file) => JSON.parse(fs.readFileSync(path.join(root, file), 'utf8')).tools;
// What the server offers by default, and with every optional capability on.
const tools = readTools('tools.json');
const allCapsTools = readTools('tools-all-caps.json');

// The text a tool call resolves with for a recorded reply: its result,
// pretty-printed as the backend writes it.
function replyText(file) {
  const recorded = JSON.parse(fs.readFileSync(path.join(root, 'replies', file), 'utf8'));
  return JSON.stringify(recorded.response.result, null, 2);
}

const JSON_TYPES = {
  string: (v) => typeof v === 'string',
  number: (v) => typeof v === 'number',
  integer: (v) => Number.isInteger(v),
  boolean: (v) => typeof v === 'boolean',
  array: Array.isArray,
  object: (v) => v !== null && typeof v === 'object' && !Array.isArray(v),
  null: (v) => v === null,
};

// Whether a value fits a member's type and enumeration (alternatives: any one).
function fits(member, value) {
  if (member.anyOf) return member.anyOf.some((alternative) => fits(alternative, value));
  if (member.enum && !member.enum.includes(value)) return false;
  return !member.type || JSON_TYPES[member.type](value);
}

// What a call lacks, has too many of, or has of the wrong type or value
// against the tool's schema in `catalogue`; nested element lists
// (browser_fill_form fields) are checked against their items. A required
// member with a default may be left out: the server fills it in.
function schemaProblems(call, catalogue = tools) {
  const tool = catalogue.find((t) => t.name === call.name);
  if (!tool) return { tool: false, missing: [], unknown: [], invalid: [] };
  const problems = { tool: true, missing: [], unknown: [], invalid: [] };
  const check = (schema, value, where) => {
    for (const name of schema.required || []) {
      const hasDefault = schema.properties && schema.properties[name] && 'default' in schema.properties[name];
      if (!Object.hasOwn(value, name) && !hasDefault) problems.missing.push(where + name);
    }
    for (const name of Object.keys(value)) {
      const member = schema.properties && schema.properties[name];
      if (!member) problems.unknown.push(where + name);
      else if (!fits(member, value[name])) problems.invalid.push(where + name);
      else if (member.type === 'array' && member.items && member.items.type === 'object') {
        value[name].forEach((item, i) => check(member.items, item, `${where}${name}[${i}].`));
      } else if (member.type === 'array' && member.items) {
        value[name].forEach((item, i) => { if (!fits(member.items, item)) problems.invalid.push(`${where}${name}[${i}]`); });
      }
    }
  };
  check(tool.inputSchema, call.arguments || {}, '');
  return problems;
}

module.exports = { tools, allCapsTools, replyText, schemaProblems };
