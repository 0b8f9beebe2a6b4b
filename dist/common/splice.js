// Splicing of references (${expr}) into texts. Every reference is replaced in
// one left-to-right pass and the text around it is read as written, so an
// inserted value is never scanned again and "$&"-style patterns in it stay
// literal.
//
// `resolve` maps a reference expression to its value (undefined: missing);
// without one nothing resolves.
//
// Where a text is code (a condition, browser code, the `function` or `code`
// argument of a tool call), a value that lands inside a string, a template,
// a regular expression or a comment is written so that it stays there as
// text, and one that stands in code outside those goes in as one JavaScript
// value (js_context.js).

import { unplacedRefusal, writeCodeValues } from './js_context.js';
import { commandValueText, jsonStringContent, plainText } from './value_text.js';

// Members of a tool call's arguments that hold code.
const CODE_MEMBERS = new Set(['function', 'code']);
const JSON_ESCAPES = Object.freeze({ b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' });
// A run of characters inside a JSON string that stand for themselves.
const STRING_RUN = /[^"\\$]+/y;

// Finds the reference ("${", one or more characters other than "}", "}") at
// given places, asked left to right. The closing brace found is kept, so the
// search never goes over the same text twice: the cost stays linear however
// many "${" are never closed.
class ReferenceFinder {
  constructor(text) {
    this.text = text;
    this.close = -1;
  }

  // The reference starting at `at` (where "${" stands) and closed before
  // `limit`: { start, end, expr, token }, or null.
  at(at, limit = Infinity) {
    if (this.close < at + 2) {
      const found = this.text.indexOf('}', at + 2);
      this.close = found === -1 ? Infinity : found;
    }
    if (this.close >= limit || this.close === at + 2) return null;
    const end = this.close + 1;
    return { start: at, end, expr: this.text.slice(at + 2, this.close), token: this.text.slice(at, end) };
  }
}

// The references of a text, left to right.
function referencesIn(text) {
  const found = [];
  if (typeof text !== 'string') return found;
  const finder = new ReferenceFinder(text);
  for (let at = text.indexOf('${'); at !== -1;) {
    const reference = finder.at(at);
    if (reference === null && finder.close === Infinity) break;
    if (reference !== null) found.push(reference);
    at = text.indexOf('${', reference === null ? at + 2 : reference.end);
  }
  return found;
}

// The text between references: one more piece than references.
function piecesAround(text, references) {
  let last = 0;
  const pieces = references.map((reference) => {
    const piece = text.slice(last, reference.start);
    last = reference.end;
    return piece;
  });
  pieces.push(text.slice(last));
  return pieces;
}

function interleave(pieces, texts) {
  let out = pieces[0];
  texts.forEach((text, i) => {
    out += text + pieces[i + 1];
  });
  return out;
}

// What a lookup answers (undefined: missing, or no lookup, or one that threw).
export function lookupReference(lookup, ...args) {
  if (typeof lookup !== 'function') return undefined;
  try {
    return lookup(...args);
  } catch {
    return undefined;
  }
}

// The reference expressions of a text, in order of appearance.
export function findReferences(text) {
  return referencesIn(text).map((reference) => reference.expr);
}

// What a missing reference reads in a command or in code, unless kept as
// written.
const MISSING_TEXT = commandValueText(undefined);

// Text splicing (comments, filters, variable values): a value goes in as its
// plain text, a missing reference stays as written.
export function spliceText(text, resolve) {
  if (typeof text !== 'string') return '';
  const references = referencesIn(text);
  const written = references.map(({ expr, token }) => {
    const value = lookupReference(resolve, expr);
    return value === undefined ? token : plainText(value);
  });
  return interleave(piecesAround(text, references), written);
}

// The slot of one reference in code (see writeCodeValues). Inside literals a
// value goes in as its text: conditions take the command form, browser code
// (plainValues) the plain one; in code outside them it stands as the value
// itself, a non-text value as its JSON text. A missing reference stays as
// written with keepMissing, else it reads undefined.
function codeSlot({ expr, token }, resolve, { plainValues = false, keepMissing = false }) {
  const value = lookupReference(resolve, expr);
  if (value === undefined) return keepMissing ? { token, value: null } : { token, value: MISSING_TEXT, missing: true };
  const codeValue = commandValueText(value);
  return { token, value: plainValues ? plainText(value) : codeValue, codeValue };
}

// Splicing into code (conditions, browser code). Options as codeSlot's;
// `within`: the text the code is wrapped in when sent, [before, after].
// Throws CodeSpliceRefused when the code cannot be read for sure or a value
// cannot stand where its reference does.
export function spliceCode(text, resolve, options = {}) {
  if (typeof text !== 'string') return '';
  const references = referencesIn(text);
  if (references.length === 0) return text;
  const slots = references.map((reference) => codeSlot(reference, resolve, options));
  const pieces = piecesAround(text, references);
  return interleave(pieces, writeCodeValues(pieces, slots, options.within));
}

// One character of a JSON string's content at `at` (an escape read as the
// character it stands for): [character, length in the text].
function jsonStringChar(text, at) {
  if (text[at] !== '\\') return [text[at], 1];
  const kind = text[at + 1];
  if (kind === 'u') return [String.fromCharCode(Number.parseInt(text.slice(at + 2, at + 6), 16) || 0), 6];
  return [JSON_ESCAPES[kind] ?? kind ?? '', 2];
}

// Where the JSON string being read at `from` ends: its closing quote (one no
// backslash escapes), or the text's end.
function stringEnd(text, from) {
  for (let quote = text.indexOf('"', from); quote !== -1; quote = text.indexOf('"', quote + 1)) {
    let backslashes = 0;
    while (text[quote - 1 - backslashes] === '\\') backslashes += 1;
    if (backslashes % 2 === 0) return quote;
  }
  return text.length;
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

// Whether JSON string content ends inside an escape: a backslash left open,
// or "\u" with fewer than four hex digits.
const ESCAPE_TAIL = /(\\+)(?:u[0-9a-fA-F]{0,3})?$/;
function endsInsideEscape(raw) {
  const tail = ESCAPE_TAIL.exec(raw);
  return tail !== null && tail[1].length % 2 === 1;
}

// The text that JSON string content stands for.
function jsonContentText(raw) {
  if (!raw.includes('\\')) return raw;
  // Content as JSON writes it is read by the engine's own reader; what JSON
  // would refuse (a raw line break, a bad escape) character by character.
  try {
    return JSON.parse(`"${raw}"`);
  } catch {
    return contentCharByChar(raw);
  }
}

function contentCharByChar(raw) {
  let text = '';
  for (let at = 0; at < raw.length;) {
    const char = raw[at];
    const [chars, length] = char === '\\' ? jsonStringChar(raw, at) : char === '$' || char === '"' ? [char, 1] : stringRunAt(raw, at);
    text += chars;
    at += length;
  }
  return text;
}

// Outside strings, inside an object or array, a value stands where JSON is
// written: a text goes in as it is when it reads as one JSON value, so a
// captured text can neither end the value it stands for nor add members,
// elements or change the tool; any other text goes in as a JSON string.
// Outside every object and array it goes in as it is: there it is the whole
// call, or the text is no call.
const IN_CONTAINER = Object.freeze({
  inString: false,
  write(value) {
    try {
      JSON.parse(value);
      return value;
    } catch {
      return JSON.stringify(value);
    }
  },
});
const AT_TOP = Object.freeze({ inString: false, write: (value) => value });
const IN_STRING = Object.freeze({ inString: true, write: jsonStringContent });

// Reads a tool-call text as written, a reference outside strings being one
// value, and calls replace(expr, token, place) for every reference, putting
// its answer in the reference's place. place.inString tells whether the
// reference sits inside a JSON string; place.write(text) gives a value's text
// as written there: outside strings as one JSON value (see IN_CONTAINER),
// escaped for the string inside one, and inside a code member first written
// for where it lands in the code (a second argument true: the text stands for
// a missing reference).
export function mapCommandReferences(text, replace) {
  if (typeof text !== 'string') return '';
  if (!text.includes('${')) return text;
  const references = new ReferenceFinder(text);
  const frames = [];
  let out = '';
  let last = 0;
  // The string being read: null outside strings.
  let string = null;
  for (let at = 0; at < text.length;) {
    const char = text[at];
    // JSON string content holds no bare quote: a "${" whose "}" lies past its
    // string's end is text of that string.
    if (string && char === '$') string.close ??= stringEnd(text, at);
    const reference = char === '$' && text[at + 1] === '{' ? references.at(at, string?.close) : null;
    if (reference) {
      const top = frames[frames.length - 1];
      const place = string ? IN_STRING : top === undefined ? AT_TOP : IN_CONTAINER;
      const written = replace(reference.expr, reference.token, place);
      out += text.slice(last, at) + written;
      at = last = reference.end;
      // A key is known by its text as sent.
      if (string) string.addWritten(written);
      else if (top && !top.array && top.expectKey) top.key = keyText(written);
      continue;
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
    if (char === '"') {
      const isKey = top !== undefined && !top.array && top.expectKey;
      if (!isKey && opensCodeMember(frames)) {
        const member = mapCodeMember(text, at + 1, references, replace);
        out += text.slice(last, at + 1) + member.out;
        last = member.end;
        at = member.end + 1;
        continue;
      }
      string = openString(top, isKey);
    } else if (char === '{' || char === '[') frames.push({ array: char === '[', key: null, expectKey: char === '{' });
    else if (char === '}' || char === ']') frames.pop();
    else if (char === ':' && top) top.expectKey = false;
    else if (char === ',' && top && !top.array) top.expectKey = true;
    at += 1;
  }
  return out + text.slice(last);
}

// The reading of a JSON string that holds no code: a key keeps its text for
// the frame.
function openString(top, isKey) {
  let content = '';
  return {
    // Where the string ends, once a "$" in it asks.
    close: undefined,
    add(chars) {
      if (isKey) content += chars;
    },
    // Content as JSON writes it (a value spliced in), read only for a key.
    addWritten(raw) {
      if (isKey) content += jsonContentText(raw);
    },
    end() {
      if (isKey) top.key = content;
    },
  };
}

// The key that a value written outside strings in a key's place gives.
function keyText(written) {
  try {
    const key = JSON.parse(written);
    return typeof key === 'string' ? key : null;
  } catch {
    return null;
  }
}

// A code member's JSON string from `from` (after its opening quote), its
// references answered by replace and each value written for where it lands
// in the code that the string holds: { out: the new content, end: where the
// closing quote stands }.
function mapCodeMember(text, from, references, replace) {
  const pieces = [];
  const slots = [];
  const end = stringEnd(text, from);
  let start = from;
  let at = from;
  while (at < end) {
    const char = text[at];
    const reference = char === '$' && text[at + 1] === '{' ? references.at(at, end) : null;
    if (reference === null) {
      at += char === '\\' ? 2 : char === '$' ? 1 : stringRunAt(text, at)[1];
      continue;
    }
    pieces.push(text.slice(start, at));
    let value = null;
    let missing = false;
    const answer = replace(reference.expr, reference.token, {
      inString: true,
      write: (written, isMissing = false) => {
        value = written;
        missing = isMissing;
        return '';
      },
    });
    slots.push(value === null ? { token: answer, value: null } : { token: reference.token, value, missing });
    at = start = reference.end;
  }
  pieces.push(text.slice(start, end));
  // The server reads the member's escapes over the whole text: one left open
  // before a value would take the value's first characters.
  const joined = slots.findIndex((slot, i) => slot.value !== null && endsInsideEscape(pieces[i]));
  if (joined !== -1) throw unplacedRefusal(slots[joined].token);
  const asWritten = slots.map((slot) => slot.token);
  if (slots.every((slot) => slot.value === null)) return { out: interleave(pieces, asWritten), end };
  const codeSlots = slots.map((slot) => ({ token: jsonContentText(slot.token), value: slot.value, missing: slot.missing }));
  const written = writeCodeValues(pieces.map(jsonContentText), codeSlots);
  return { out: interleave(pieces, slots.map((slot, i) => (slot.value === null ? slot.token : jsonStringContent(written[i])))), end };
}

// Command splicing (tool-call texts). Inside a JSON string the value goes in
// JSON-escaped, so a quote in it can neither end the string nor add members,
// and inside code there it is written for the code first; outside strings it
// goes in as one JSON value. A missing reference becomes "undefined" (outside
// strings as it is, which no JSON reads), or stays as written with
// keepMissing (trials and the command dialog's test).
export function spliceCommandText(text, resolve, { keepMissing = false } = {}) {
  return mapCommandReferences(text, (expr, token, place) => {
    const value = lookupReference(resolve, expr);
    if (value !== undefined) return place.write(commandValueText(value));
    if (keepMissing) return token;
    return place.inString ? place.write(MISSING_TEXT, true) : MISSING_TEXT;
  });
}
