// Reads the elements of a page snapshot. Only the YAML block under the
// "### Snapshot" heading is read, and each line is parsed the way the server
// writes it: `- role "name" [attr] [ref=e4]: text`, the whole key in single
// quotes when YAML needs it. The name is a JSON string and the ref comes only
// from the bracket attributes after it, so page text holding "[ref=" can
// neither make an element nor move one.

import { readToolOutcome } from './tool_outcome.js';

// The heading line and the fence that opens the block, and the fence line
// that closes it.
const BLOCK_START = /^### Snapshot\r?\n```yaml\r?\n/m;
const BLOCK_END = /^[ \t]*```[ \t]*\r?$/gm;
const ROLE = /^\w+/;
const ATTRIBUTE = /^([A-Za-z][\w-]*)(?:=([^\s]*))?$/;
const YAML_ESCAPE = /\\(x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|[\s\S])/g;
const YAML_ESCAPES = { b: '\b', f: '\f', n: '\n', r: '\r', t: '\t', 0: '\0' };

// The lines of the snapshot block; none when the text has no such block.
function snapshotLines(text) {
  const heading = BLOCK_START.exec(text);
  if (!heading) return [];
  const start = heading.index + heading[0].length;
  BLOCK_END.lastIndex = start;
  const end = BLOCK_END.exec(text);
  return text.slice(start, end ? end.index : text.length).split('\n');
}

// Index of the quote that closes the JSON string opening at `start`, or -1.
function jsonStringEnd(text, start) {
  for (let i = start + 1; i < text.length; i++) {
    if (text[i] === '\\') i++;
    else if (text[i] === '"') return i;
  }
  return -1;
}

// Index of the quote that closes a YAML single-quoted text opening at 0, or -1.
function singleQuoteEnd(text) {
  for (let i = 1; i < text.length; i++) {
    if (text[i] !== "'") continue;
    if (text[i + 1] !== "'") return i;
    i++;
  }
  return -1;
}

// A YAML scalar as the server writes values: plain, or double-quoted with
// backslash escapes.
function yamlValue(text) {
  const value = text.trim();
  if (value.length < 2 || value[0] !== '"' || !value.endsWith('"')) return value;
  return value.slice(1, -1).replace(YAML_ESCAPE, (sequence, escape) => {
    if (escape.length > 1) return String.fromCharCode(parseInt(escape.slice(1), 16));
    return Object.hasOwn(YAML_ESCAPES, escape) ? YAML_ESCAPES[escape] : escape;
  });
}

// The name that follows a role: a JSON string starting at `start`.
// Gives [name, index after it], or null when it is not a whole JSON string.
function readName(key, start) {
  const end = jsonStringEnd(key, start);
  if (end < 0) return null;
  const quoted = key.slice(start, end + 1);
  if (!quoted.includes('\\')) return [quoted.slice(1, -1), end + 1];
  try {
    return [JSON.parse(quoted), end + 1];
  } catch {
    return null;
  }
}

function unquoted(value) {
  return value.length >= 2 && value[0] === '"' && value.endsWith('"') ? value.slice(1, -1) : value;
}

// Role, name and the wanted bracket attributes ([ref=..], [id=..],
// [class=..], [box=..]; the first of each counts) of an element key; `rest`
// is what follows them.
function parseKey(key) {
  const role = ROLE.exec(key);
  if (!role) return null;
  const element = { role: role[0], name: '', ref: '', id: '', className: '', box: '', rest: '' };
  let pos = role[0].length;
  if (key[pos] === ' ' && key[pos + 1] === '"') {
    const name = readName(key, pos + 1);
    if (!name) return null;
    [element.name, pos] = name;
  }
  while (key.startsWith(' [', pos)) {
    const close = key.indexOf(']', pos + 2);
    const attribute = close < 0 ? null : ATTRIBUTE.exec(key.slice(pos + 2, close));
    if (!attribute) break;
    const [, name, value = ''] = attribute;
    if (name === 'ref' && !element.ref) element.ref = value;
    else if (name === 'id' && !element.id) element.id = unquoted(value);
    else if (name === 'class' && !element.className) element.className = unquoted(value);
    else if (name === 'box' && !element.box) element.box = value;
    pos = close + 1;
  }
  element.rest = key.slice(pos);
  return element;
}

// The text after a key: nothing, a colon opening children, or ": value".
function tailText(tail) {
  if (tail === '' || tail === ':') return '';
  return tail.startsWith(': ') ? yamlValue(tail.slice(2)) : null;
}

function parseLine(line) {
  if (!line.includes('[ref=')) return null;
  const raw = line.trim();
  if (!raw.startsWith('- ')) return null;
  const item = raw.slice(2);
  let key = item;
  let tail = null;
  if (item[0] === "'") {
    const close = singleQuoteEnd(item);
    if (close < 0) return null;
    key = item.slice(1, close).replace(/''/g, "'");
    tail = item.slice(close + 1);
  }
  const parsed = parseKey(key);
  if (!parsed || (tail !== null && parsed.rest !== '')) return null;
  const text = tailText(tail === null ? parsed.rest : tail);
  if (text === null || !parsed.ref) return null;
  const shown = parsed.name || text.trim();
  const element = { ref: parsed.ref, role: parsed.role, text: shown, name: shown, id: parsed.id, className: parsed.className, raw };
  // The element's bounding box, in snapshots taken with boxes.
  if (parsed.box) element.box = parsed.box;
  return element;
}

// The elements of a snapshot text, in line order.
export function parseSnapshotText(text) {
  if (typeof text !== 'string') return [];
  const elements = [];
  for (const line of snapshotLines(text)) {
    const element = parseLine(line);
    if (element) elements.push(element);
  }
  return elements;
}

// The elements of a snapshot call's result text: its first text item, or the
// whole text when it is not JSON.
export function readSnapshotElements(resultText) {
  const { result } = readToolOutcome(resultText);
  if (!result) return parseSnapshotText(resultText);
  const content = Array.isArray(result.content) ? result.content : [];
  const item = content.find((entry) => entry !== null && typeof entry === 'object' && entry.type === 'text');
  return item ? parseSnapshotText(item.text) : [];
}
