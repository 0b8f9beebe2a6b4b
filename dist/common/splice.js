// Splicing of references (${expr}) into texts. Every reference is replaced in
// one left-to-right pass and the text around it is read as written, so an
// inserted value is never scanned again and "$&"-style patterns in it stay
// literal.
//
// `resolve` maps a reference expression to its value (undefined: missing);
// without one nothing resolves.
//
// Where a text is code (a condition, browser code, the `function` or `code`
// argument of a tool call), a value that lands inside a quoted string, a
// regular expression or a comment is written so that it stays there as text
// (js_context.js); only where the user writes code outside those does it go
// in as it is.

import { CodeReader } from './js_context.js';
import { commandValueText, jsonStringContent, plainText } from './value_text.js';

const REFERENCE = /\$\{([^}]+)\}/g;
const REFERENCE_AT = /\$\{([^}]+)\}/y;
// Members of a tool call's arguments that hold code.
const CODE_MEMBERS = new Set(['function', 'code']);
const JSON_ESCAPES = Object.freeze({ b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' });
// A run of characters inside a JSON string that stand for themselves.
const STRING_RUN = /[^"\\$]+/y;

export function lookupReference(resolve, expr) {
  if (typeof resolve !== 'function') return undefined;
  try {
    return resolve(expr);
  } catch {
    return undefined;
  }
}

// The reference expressions of a text, in order of appearance.
export function findReferences(text) {
  if (typeof text !== 'string') return [];
  return Array.from(text.matchAll(REFERENCE), (match) => match[1]);
}

// The text a reference's value splices as, or null to leave the reference as
// written. Plain values: a non-text value in its plain text form (else its
// compact JSON); a missing reference stays as written with keepMissing, else
// it reads "undefined".
function referenceText(resolve, { plainValues = false, keepMissing = false } = {}) {
  return (expr) => {
    const value = lookupReference(resolve, expr);
    if (value === undefined && keepMissing) return null;
    return plainValues ? plainText(value) : commandValueText(value);
  };
}

// Text splicing (comments, filters, variable values): a value goes in as its
// plain text, a missing reference stays as written.
export function spliceText(text, resolve) {
  if (typeof text !== 'string') return '';
  const piece = referenceText(resolve, { plainValues: true, keepMissing: true });
  return text.replace(REFERENCE, (token, expr) => piece(expr) ?? token);
}

// Splicing into code (conditions, browser code). Options as referenceText's:
// conditions take the command form, browser code the plain one.
export function spliceCode(text, resolve, options = {}) {
  if (typeof text !== 'string') return '';
  if (!text.includes('${')) return text;
  const piece = referenceText(resolve, options);
  const reader = new CodeReader();
  let last = 0;
  return text.replace(REFERENCE, (token, expr, offset) => {
    reader.feed(text.slice(last, offset));
    last = offset + token.length;
    const value = piece(expr);
    const written = value === null ? token : reader.write(value);
    reader.reference();
    return written;
  });
}

// One character of a JSON string's content at `at` (an escape read as the
// character it stands for): [character, length in the text].
function jsonStringChar(text, at) {
  if (text[at] !== '\\') return [text[at], 1];
  const kind = text[at + 1];
  if (kind === 'u') return [String.fromCharCode(Number.parseInt(text.slice(at + 2, at + 6), 16) || 0), 6];
  return [JSON_ESCAPES[kind] ?? kind ?? '', 2];
}

// The run of plain characters at `at`: [run, its length].
function stringRunAt(text, at) {
  STRING_RUN.lastIndex = at;
  const [found] = STRING_RUN.exec(text);
  return [found, found.length];
}

// Whether a string value opening here is a code member of the arguments:
// frames are the open containers, outermost first.
function opensCodeMember(frames) {
  return frames.length === 2 && frames[0].key === 'arguments' && !frames[1].array && CODE_MEMBERS.has(frames[1].key);
}

// Reads a tool-call text as written, a reference outside strings being one
// value, and calls replace(expr, token, place) for every reference, putting
// its answer in the reference's place. place.inString tells whether the
// reference sits inside a JSON string; place.write(text) gives a value's text
// as written there: as it is outside strings, escaped for the string inside
// one, and inside a code member first escaped for where it lands in the code.
export function mapCommandReferences(text, replace) {
  if (typeof text !== 'string') return '';
  if (!text.includes('${')) return text;
  const frames = [];
  const outside = { inString: false, write: (value) => value };
  let out = '';
  let last = 0;
  // The string being read: null outside strings.
  let string = null;
  for (let at = 0; at < text.length;) {
    const char = text[at];
    if (char === '$' && text[at + 1] === '{') {
      REFERENCE_AT.lastIndex = at;
      const match = REFERENCE_AT.exec(text);
      if (match) {
        out += text.slice(last, at);
        at += match[0].length;
        last = at;
        out += replace(match[1], match[0], string ? string.place() : outside);
        if (string) string.reference(match[0]);
        continue;
      }
    }
    if (string) {
      if (char === '"') {
        string.end();
        string = null;
        at += 1;
      } else {
        const [decoded, length] = char === '$' ? [char, 1] : char === '\\' ? jsonStringChar(text, at) : stringRunAt(text, at);
        string.add(decoded);
        at += length;
      }
      continue;
    }
    const top = frames[frames.length - 1];
    if (char === '"') string = openString(frames, top);
    else if (char === '{' || char === '[') frames.push({ array: char === '[', key: null, expectKey: char === '{' });
    else if (char === '}' || char === ']') frames.pop();
    else if (char === ':' && top) top.expectKey = false;
    else if (char === ',' && top && !top.array) top.expectKey = true;
    at += 1;
  }
  return out + text.slice(last);
}

// The reading of one JSON string: a key (its text kept for the frame), a code
// member (its content read as code) or any other value.
function openString(frames, top) {
  const isKey = top !== undefined && !top.array && top.expectKey;
  const reader = !isKey && opensCodeMember(frames) ? new CodeReader() : null;
  // What was read of a key, or of code since the last reference.
  let content = '';
  const inString = { inString: true, write: jsonStringContent };
  return {
    add(chars) {
      if (isKey || reader) content += chars;
    },
    place() {
      if (!reader) return inString;
      reader.feed(content);
      content = '';
      return { inString: true, write: (value) => jsonStringContent(reader.write(value)) };
    },
    reference(token) {
      if (reader) reader.reference();
      else if (isKey) content += token;
    },
    end() {
      if (isKey) top.key = content;
    },
  };
}

// Command splicing (tool-call texts). Inside a JSON string the value goes in
// JSON-escaped, so a quote in it can neither end the string nor add members,
// and inside code there it is escaped for the code first; outside strings it
// goes in as it is. A missing reference becomes "undefined", or stays as
// written with keepMissing (trials and the command dialog's test).
export function spliceCommandText(text, resolve, options = {}) {
  const piece = referenceText(resolve, options);
  return mapCommandReferences(text, (expr, token, place) => {
    const value = piece(expr);
    return value === null ? token : place.write(value);
  });
}
