// Where spliced values land in JavaScript code, and how each is written there
// so that it stays the text it is. The code is read by a real parser (acorn,
// vendor/acorn.mjs) with every value's reference standing as a placeholder,
// so the grammar decides what each "/" is and where strings, templates,
// regular expressions and comments (HTML-like ones included) begin and end;
// a reference kept as written is read as the code it is.
//
// Contexts:
//   'code'           outside literals: the value goes in as it is (there the
//                    user writes code)
//   "'" '"' '`'      inside a string or template chunk: escaped for it
//   'regex'          inside a regular expression, outside a class: every
//                    character of the value matches itself
//   'class'          inside a character class: each character one member
//   'line-comment'   inside // …, <!-- … or --> …: line breaks become blanks
//   'block-comment'  inside /* … */: the value cannot end the comment
//
// After writing, each literal that holds values is read again on its own and
// must still be one token or comment of its kind, end to end; after a value
// in code the whole code is read again and must give the tokens of the
// placeholder reading outside that value. So no value changes how the code
// around it reads. Code that cannot be read, or that fails this check,
// refuses the splice (with a text for the step) instead of guessing.

import { RecentMemo } from './recent_memo.js';
import { Parser, tokTypes, tokenizer } from './vendor/acorn.mjs';

// A splice refused because the code could not be read for sure.
class CodeSpliceRefused extends Error {}

// The refusal for a reference whose place in the code cannot be told.
export const unplacedRefusal = (token) => new CodeSpliceRefused(`无法确定变量 ${token} 在代码中的位置，未执行`);

// The browser reads the code between these, as an expression.
const OUTER = ['(', ')'];
// Stands for a value: a name in code, plain characters in every literal;
// its "$" takes the escape of a backslash written just before a reference.
const PLACEHOLDER = '$v';
const PARSE_OPTIONS = Object.freeze({ ecmaVersion: 'latest', sourceType: 'script' });

const LINE_BREAK = /[\n\r\u2028\u2029]/g;
const LINE_ESCAPES = Object.freeze({
  '\n': '\\n',
  '\r': '\\r',
  '\u2028': '\\u2028',
  '\u2029': '\\u2029',
});
const QUOTED_SPECIALS = Object.freeze({
  "'": /['\\\n\r\u2028\u2029]/g,
  '"': /["\\\n\r\u2028\u2029]/g,
  // "$" and "{" too, so that no "${" can form, with the code's own
  // characters beside the value included.
  '`': /[`$\\{\n\r\u2028\u2029]/g,
});
// Escaped with a backslash: valid with and without the u and v flags.
const REGEX_SPECIALS = /[\\/^$.*+?()[\]{}|\n\r\u2028\u2029]/g;
// In a class every ASCII sign is written by its code, so that none can form a
// range, a negation, a nested class or a v-flag operator.
const CLASS_SPECIALS = /[\0-/:-@[-`{-\x7f\u2028\u2029]/g;

const escapeChar = (char) => LINE_ESCAPES[char] ?? `\\${char}`;
const hexEscape = (char) => {
  const code = char.charCodeAt(0);
  return code < 0x100 ? `\\x${code.toString(16).padStart(2, '0')}` : `\\u${code.toString(16).padStart(4, '0')}`;
};

// What the code may leave open just before a value, which the value's first
// character would continue: in strings and templates an octal escape ("\1" +
// "2"); in regular expressions a back-reference, a control, hex or unicode
// escape ("\1" + "0", "\c" + "J", "\x4" + "1") or a quantifier ("{1" + ",2").
const QUOTED_ESCAPE_OPEN = /^[0-7]{1,2}$/;
const REGEX_ESCAPE_OPEN = /^(?:c|x[0-9a-fA-F]?|u[0-9a-fA-F]{0,3}|u\{[0-9a-fA-F]*|\d+)$/;
const QUANTIFIER_OPEN = /^\{\d*,?\d*$/;
const OPEN_RUN_CHAR = /[\w,{]/;
const CONTINUES_OPEN = /[\w,{}]/;

// Whether the literal's text from `start` to `offset` ends in an escape or a
// quantifier left open. Only the run of word characters, commas and braces
// before the value is read (it ends at the value before, whose text holds a
// "$"), so reading all values stays linear.
function leftOpenAt(code, start, offset, context) {
  let p = offset;
  while (p > start && OPEN_RUN_CHAR.test(code[p - 1])) p -= 1;
  const run = code.slice(p, offset);
  if (run === '') return false;
  const regex = context === 'regex' || context === 'class';
  if (oddBackslashesBefore(code, p, start) && (regex ? REGEX_ESCAPE_OPEN : QUOTED_ESCAPE_OPEN).test(run)) return true;
  const brace = run.lastIndexOf('{');
  return regex && brace !== -1 && QUANTIFIER_OPEN.test(run.slice(brace)) && !oddBackslashesBefore(code, p + brace, start);
}

// Whether a value's first character is written by its code (valid in every
// string, template and regular expression) so that it stands for itself.
const firstApart = (value, place) => place.open && value !== '' && CONTINUES_OPEN.test(value[0]);

// The value written at a place (see placeAt): literal text that stays inside
// its token, or code as it is.
// `tail`: the character written just before.
function valueText(value, place, tail) {
  if (firstApart(value, place)) {
    const rest = value.slice(1);
    return hexEscape(value[0]) + (rest === '' ? '' : valueText(rest, { ...place, open: false }, value[0]));
  }
  const { context, afterBackslash } = place;
  // After an odd backslash the first character written is escaped: a "$",
  // itself in every string and regular expression, takes that escape.
  const lead = afterBackslash ? '$' : '';
  if (Object.hasOwn(QUOTED_SPECIALS, context)) {
    const escaped = value.replace(QUOTED_SPECIALS[context], escapeChar);
    // A line continuation (no character) keeps a "$" before it apart from
    // a "{" after it.
    const apart = context === '`' && escaped === '' && !afterBackslash && tail === '$';
    return lead + (apart ? '\\\n' : escaped);
  }
  // An empty group for nothing: "//" would start a comment.
  if (context === 'regex') return lead + (value === '' && !afterBackslash ? '(?:)' : value.replace(REGEX_SPECIALS, escapeChar));
  if (context === 'class') return lead + value.replace(CLASS_SPECIALS, hexEscape);
  if (context === 'line-comment') return value.replace(LINE_BREAK, ' ');
  // A blank after every "*" and before a leading "/", and for an empty
  // value: no "*/" can form, with the comment's own characters included.
  if (context === 'block-comment') return value === '' ? ' ' : value.replace(LINE_BREAK, ' ').replace(/\*/g, '* ').replace(/^\//, ' /');
  return value;
}

// valueText, once for each value at each kind of place: a value that stands
// in many places is escaped once.
function valueWriter() {
  const byPlace = new Map();
  return (value, place, tail) => {
    const apartAfter = place.context === '`' && tail === '$' ? '$' : '';
    const kind = `${place.context}${place.afterBackslash ? '\\' : ''}${apartAfter}${place.open ? '+' : ''}`;
    let written = byPlace.get(kind);
    if (written === undefined) byPlace.set(kind, (written = new Map()));
    let text = written.get(value);
    if (text === undefined) written.set(value, (text = valueText(value, place, tail)));
    return text;
  };
}

// Stands for every statement read: only the tokens are wanted, and the tree
// of a long code text kept whole costs more in collection than its reading.
const STATEMENT_READ = Object.freeze({ type: 'EmptyStatement' });

// Reads code, calling take(kind, start, end, flags) for each token and
// comment in order (kind: acorn's token type, or 'line-comment' /
// 'block-comment'; flags: a regular expression's).
class CodeReader extends Parser {
  next(ignoreEscapeSequenceInKeyword) {
    this.take(this.type, this.start, this.end, this.type === tokTypes.regexp ? this.value.flags : '');
    super.next(ignoreEscapeSequenceInKeyword);
  }

  parseStatement(context, topLevel, exports) {
    super.parseStatement(context, topLevel, exports);
    return STATEMENT_READ;
  }
}

function readCode(code, take) {
  const onComment = (block, text, start, end) => take(block ? 'block-comment' : 'line-comment', start, end, '');
  const reader = new CodeReader({ ...PARSE_OPTIONS, onComment }, code);
  reader.take = take;
  reader.parse();
}

// Every token and comment of code: { kind, start, end, flags }.
function itemsOf(code) {
  const items = [];
  readCode(code, (kind, start, end, flags) => items.push({ kind, start, end, flags }));
  return items;
}

// The token or comment holding each placeholder at `offsets` (ascending),
// null where none does.
function holdersOf(code, offsets) {
  const holders = offsets.map(() => null);
  let p = 0;
  readCode(code, (kind, start, end, flags) => {
    while (p < offsets.length && offsets[p] < start) p += 1;
    if (p === offsets.length || offsets[p] >= end) return;
    const item = { kind, start, end, flags };
    while (p < offsets.length && offsets[p] < end) holders[p++] = item;
  });
  return holders;
}

function oddBackslashesBefore(code, offset, start) {
  let count = 0;
  for (let at = offset - 1; at >= start && code[at] === '\\'; at -= 1) count += 1;
  return count % 2 === 1;
}

// Reads a regular expression token up to `offset`, from where the last read
// stopped: whether that point is inside a character class.
function inClassAt(code, item, offset) {
  const scan = item.scan ?? { at: item.start + 1, depth: 0 };
  item.scan = scan;
  const nested = item.flags.includes('v');
  for (; scan.at < offset; scan.at += 1) {
    const char = code[scan.at];
    if (char === '\\') scan.at += 1;
    else if (char === '[' && (scan.depth === 0 || nested)) scan.depth += 1;
    else if (char === ']' && scan.depth > 0) scan.depth -= 1;
  }
  return scan.depth > 0;
}

const LITERAL_CONTEXT = new Map([
  [tokTypes.template, '`'],
  [tokTypes.invalidTemplate, '`'],
  ['line-comment', 'line-comment'],
  ['block-comment', 'block-comment'],
]);

// Where a placeholder at `offset` stands: { context, afterBackslash, open }
// (open: the code leaves an escape or quantifier open just before it), or
// null when that cannot be told.
function placeAt(code, item, offset) {
  const context = contextAt(code, item, offset);
  if (context === null) return null;
  if (context === 'code') return { context, afterBackslash: false, open: false };
  const afterBackslash = oddBackslashesBefore(code, offset, item.start);
  return { context, afterBackslash, open: !afterBackslash && leftOpenAt(code, item.start, offset, context) };
}

function contextAt(code, item, offset) {
  if (item.kind === tokTypes.string) return code[item.start];
  if (item.kind === tokTypes.regexp) return inClassAt(code, item, offset) ? 'class' : 'regex';
  if (LITERAL_CONTEXT.has(item.kind)) return LITERAL_CONTEXT.get(item.kind);
  if (item.kind === tokTypes.name || item.kind === tokTypes.privateId) return 'code';
  return null;
}

// How code with placeholders reads: { places } (the place of each
// placeholder), { unreadable: reason } or { unplaced: n } (the placeholder
// whose place cannot be told).
function readPlacement(code, offsets) {
  let holders;
  try {
    holders = holdersOf(code, offsets);
  } catch (error) {
    return { unreadable: String(error?.message ?? error).replace(/ \(\d+:\d+\)$/, '') };
  }
  const places = [];
  for (const [n, item] of holders.entries()) {
    const place = item === null ? null : placeAt(code, item, offsets[n]);
    if (place === null) return { unplaced: n };
    places.push({ ...place, item });
  }
  return { places };
}

// The readings of code texts read lately, by their text with placeholders,
// each with where these stood (the code may hold the placeholder's text as
// typed): a step run again (in a loop, or the next run) is not parsed again;
// only its values are written and checked.
const readings = new RecentMemo({ maxEntries: 4096, maxChars: 4_000_000 });
// What a reading holds for each placeholder, counted as characters of code.
const PLACE_WEIGHT = 160;

const sameOffsets = (a, b) => a.length === b.length && a.every((offset, i) => offset === b[i]);

function placementOf(code, offsets) {
  const kept = readings.get(code);
  if (kept !== undefined && sameOffsets(kept.offsets, offsets)) return kept.reading;
  const reading = readPlacement(code, offsets);
  readings.set(code, { offsets, reading }, code.length + offsets.length * PLACE_WEIGHT);
  return reading;
}

// Whether `written` (the code with the values) reads as `items` (the code
// with placeholders at `offsets`), apart from what values in code put there.
function readsTheSame(items, places, offsets, growth, written) {
  let after;
  try {
    after = itemsOf(written);
  } catch {
    // Code values may break the code as typed: the browser then runs none
    // of it; the literals holding values were checked on their own.
    return true;
  }
  let p = 0;
  let shift = 0;
  let w = 0;
  for (const item of items) {
    while (p < offsets.length && offsets[p] < item.start) shift += growth[p++];
    const start = item.start + shift;
    let end = item.end + shift;
    let free = false;
    for (let q = p; q < offsets.length && offsets[q] < item.end; q += 1) {
      end += growth[q];
      free ||= places[q].context === 'code';
    }
    if (free) {
      while (w < after.length && after[w].start < end) {
        if (after[w].start < start) return false;
        w += 1;
      }
      continue;
    }
    const seen = after[w];
    if (!seen || seen.kind !== item.kind || seen.start !== start || seen.end !== end) return false;
    w += 1;
  }
  return w === after.length;
}

// Where each literal that holds values lies in the written code.
function writtenLiterals(places, growth) {
  const spans = [];
  let shift = 0;
  places.forEach((place, n) => {
    const last = spans[spans.length - 1];
    if (place.context !== 'code') {
      if (last?.item === place.item) last.end += growth[n];
      else spans.push({ item: place.item, start: place.item.start + shift, end: place.item.end + shift + growth[n] });
    }
    shift += growth[n];
  });
  return spans;
}

const TEMPLATE_KINDS = new Set([tokTypes.template, tokTypes.invalidTemplate]);

// Literals (kind and text) read lately and found whole.
const wholeLiterals = new RecentMemo({ maxEntries: 4096, maxChars: 1_000_000 });

// Whether each literal that holds values, read on its own, is still one
// token or comment of its kind from its start to its end: the code around
// it being unchanged, the whole code then reads as before. All are read in
// one pass, one per statement; a literal written the same twice, or found
// whole lately, is not read again.
function literalsStayWhole(spans, written) {
  let text = '';
  const expected = [];
  const read = [];
  // The bodies met in this pass, by kind.
  const met = new Map();
  for (const { item, start, end } of spans) {
    const body = written.slice(start, end);
    let bodies = met.get(item.kind);
    if (bodies === undefined) met.set(item.kind, (bodies = new Set()));
    if (bodies.has(body)) continue;
    bodies.add(body);
    const key = `${item.kind.label ?? item.kind}\0${body}`;
    if (wholeLiterals.get(key)) continue;
    read.push(key);
    const at = text.length;
    if (TEMPLATE_KINDS.has(item.kind)) {
      text += `\`${body}\``;
      const close = at + 1 + body.length;
      expected.push(tokTypes.backQuote, at, at + 1, item.kind, at + 1, close, tokTypes.backQuote, close, close + 1);
    } else {
      text += body;
      expected.push(item.kind, at, text.length);
    }
    expected.push(tokTypes.semi, text.length + 1, text.length + 2);
    text += '\n;\n';
  }
  if (read.length === 0) return true;
  const seen = [];
  try {
    const onComment = (block, comment, start, end) => seen.push(block ? 'block-comment' : 'line-comment', start, end);
    for (const token of tokenizer(text, { ...PARSE_OPTIONS, onComment })) seen.push(token.type, token.start, token.end);
  } catch {
    return false;
  }
  if (seen.length !== expected.length || !seen.every((value, i) => value === expected[i])) return false;
  for (const key of read) wholeLiterals.set(key, true);
  return true;
}

// Writes each value for the place its reference stands in code.
// `pieces`: the code between references (one more than `slots`); `slots[i]`:
// { token, value }, value null for a reference kept as written. `within`: the
// text the code is wrapped in before it is sent. Gives the text for each
// slot; throws CodeSpliceRefused when the code cannot be read for sure.
export function writeCodeValues(pieces, slots, within = ['', '']) {
  // Joined once, as one flat text: it is the key of its reading.
  const codeParts = [OUTER[0], within[0]];
  let length = OUTER[0].length + within[0].length;
  const offsets = [];
  const valued = [];
  slots.forEach((slot, i) => {
    const own = slot.value === null ? slot.token : PLACEHOLDER;
    codeParts.push(pieces[i], own);
    length += pieces[i].length;
    if (slot.value !== null) {
      offsets.push(length);
      valued.push(slot);
    }
    length += own.length;
  });
  codeParts.push(pieces[slots.length], within[1], OUTER[1]);
  const code = codeParts.join('');
  if (valued.length === 0) return slots.map((slot) => slot.token);
  const reading = placementOf(code, offsets);
  if (reading.unreadable !== undefined) throw new CodeSpliceRefused(`代码无法解析，未代入变量 ${valued[0].token}: ${reading.unreadable}`);
  if (reading.unplaced !== undefined) throw unplacedRefusal(valued[reading.unplaced].token);
  const { places } = reading;
  const parts = [];
  let last = 0;
  let tail = '';
  const writeValue = valueWriter();
  const texts = valued.map((slot, n) => {
    if (offsets[n] > last) tail = code[offsets[n] - 1];
    const text = writeValue(slot.value, places[n], tail);
    if (text !== '') tail = text[text.length - 1];
    parts.push(code.slice(last, offsets[n]), text);
    last = offsets[n] + PLACEHOLDER.length;
    return text;
  });
  parts.push(code.slice(last));
  const written = parts.join('');
  const growth = texts.map((text) => text.length - PLACEHOLDER.length);
  // A value in code may change how the code after it reads: only then is
  // the whole code read again.
  const inCode = places.some((place) => place.context === 'code');
  if (!literalsStayWhole(writtenLiterals(places, growth), written) || (inCode && !readsTheSame(itemsOf(code), places, offsets, growth, written))) {
    throw new CodeSpliceRefused(`变量的值会改变代码的结构，未代入变量 ${valued.map((slot) => slot.token).join(', ')}`);
  }
  let n = 0;
  return slots.map((slot) => (slot.value === null ? slot.token : texts[n++]));
}
