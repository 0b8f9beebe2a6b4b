// Where spliced values land in JavaScript code, and how each is written there
// so that it stays the text it is. The code is read by a real parser (acorn,
// vendor/acorn.mjs) with every value's reference standing as a placeholder,
// so the grammar decides what each "/" is and where strings, templates,
// regular expressions and comments (HTML-like ones included) begin and end;
// a reference kept as written is read as the code it is.
//
// Contexts:
//   'code'           outside literals: the value is one JavaScript value (a
//                    text that reads as one JSON value as it is, any other
//                    as a JSON string); after "." or "?." and as a key only
//                    an identifier name, as it is
//   "'" '"' '`'      inside a string or template chunk: escaped for it
//   'regex'          inside a regular expression, outside a class: every
//                    character of the value matches itself; inside the
//                    braces of a count the code opened for it, the value is
//                    that count (digits, at most one comma)
//   'class'          inside a character class: each character one member
//   'line-comment'   inside // …, <!-- … or --> …: line breaks become blanks
//   'block-comment'  inside /* … */: the value cannot end the comment
//
// After writing, each literal that holds values is read again on its own and
// must still be one token or comment of its kind, end to end; where values
// stand in code, the whole code is read again with each value's stand-in (a
// short value of the same kind: the code around a value reads by the kind of
// its first and last tokens only) and must give the tokens of the placeholder
// reading outside them. So no value changes how the code around it reads.
// Code that cannot be read, or that fails this check, refuses the splice
// (with a text for the step that names the reference) instead of guessing.

import { RecentMemo } from './recent_memo.js';
import { Parser, tokTypes, tokenizer } from './vendor/acorn.mjs';

// A splice refused because the code could not be read for sure.
class CodeSpliceRefused extends Error {}

// The refusal for a reference whose place in the code cannot be told.
export const unplacedRefusal = (token) => new CodeSpliceRefused(`无法确定变量 ${token} 在代码中的位置，未执行`);
const REFUSALS = Object.freeze({
  unreadable: (token, reason) => `代码无法解析，未代入变量 ${token}: ${reason}`,
  noValueHere: (token, reason) => `变量 ${token} 所在之处的代码不能是一个值，未执行: ${reason}`,
  joined: (token) => `变量 ${token} 在代码中与其他字符连成一个名字，无法作为一个值代入，未执行`,
  notName: (token) => `变量 ${token} 的值不是标识符名，不能写在 . 或 ?. 之后或作为对象的键，未执行`,
  notCount: (token) => `变量 ${token} 的值不是正则表达式 {} 中的次数，未执行`,
  structure: (tokens) => `变量的值会改变代码的结构，未代入变量 ${tokens}`,
});
const refuse = (kind, ...args) => new CodeSpliceRefused(REFUSALS[kind](...args));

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
// escape ("\1" + "0", "\c" + "J", "\x4" + "1") or a brace that no "}" closes
// as a count ("{1" + ",2").
const QUOTED_ESCAPE_OPEN = /^[0-7]{1,2}$/;
const REGEX_ESCAPE_OPEN = /^(?:c|x[0-9a-fA-F]?|u[0-9a-fA-F]{0,3}|u\{[0-9a-fA-F]*|\d+)$/;
const QUANTIFIER_OPEN = /^\{\d*,?\d*$/;
const OPEN_RUN_CHAR = /[\w,{]/;
const CONTINUES_OPEN = /[\w,{}]/;
const COUNT_CHAR = /[\d,]/;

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

// The braces of a count that the code opens and closes around a value in a
// regular expression ("x{" value "}", "{2," value "}", "{" value "," value
// "}"): { open, close } (offsets of "{" and "}"), or null.
function countBracesAt(code, start, offset, isPlaceholder) {
  let open = offset;
  for (;;) {
    if (open > start && COUNT_CHAR.test(code[open - 1])) open -= 1;
    else if (open - PLACEHOLDER.length >= start && isPlaceholder(open - PLACEHOLDER.length)) open -= PLACEHOLDER.length;
    else break;
  }
  // "\u{" begins a code point with the u and v flags.
  const escaped = (at) => oddBackslashesBefore(code, at, start);
  if (code[open - 1] !== '{' || escaped(open - 1) || (code[open - 2] === 'u' && escaped(open - 2))) return null;
  let close = offset + PLACEHOLDER.length;
  for (;;) {
    if (COUNT_CHAR.test(code[close] ?? '')) close += 1;
    else if (isPlaceholder(close)) close += PLACEHOLDER.length;
    else break;
  }
  return code[close] === '}' ? { open: open - 1, close } : null;
}

// Whether a value's first character is written by its code (valid in every
// string, template and regular expression) so that it stands for itself.
const firstApart = (value, place) => place.open && value !== '' && CONTINUES_OPEN.test(value[0]);

// The value written at a place in a literal (see placeAt): text that stays
// inside its token. `tail`: the character written just before.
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

const IDENTIFIER_NAME = /^[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*$/u;
const COUNT_VALUE = /^\d*,?\d*$/;
const COUNT = /^(\d+)(?:(,)(\d*))?$/;

// The text of a value that stands in code as one JavaScript value: a text
// that reads as one JSON value as it is, any other as a JSON string; a
// missing reference as undefined. Parentheses keep it one value where its
// first or last character would join the code: an object (else a block), a
// negative number (after "-", before "**"), a number before "." (its decimal
// point) and a text where a statement begins (else a directive). Where the
// statement before ended with no semicolon, one is written, so that a "(" or
// "[" begins a statement of its own.
function codeValueText(value, missing, place) {
  const json = missing ? 'undefined' : jsonValueText(value) ?? JSON.stringify(value);
  const first = json[0];
  const number = first === '-' || (first >= '0' && first <= '9');
  const wrap = first === '{' || first === '-' || (number && place.beforeDot) || (first === '"' && place.statementStart);
  const text = wrap ? `(${json})` : json;
  return place.asiBefore && (text[0] === '(' || text[0] === '[') ? `;${text}` : text;
}

function jsonValueText(text) {
  try {
    JSON.parse(text);
    return text.trim();
  } catch {
    return null;
  }
}

// The text written for a slot at a place; throws where the value cannot
// stand there.
function slotText(slot, place, tail) {
  if (place.context === 'code') {
    if (place.role === 'value') return codeValueText(slot.codeValue ?? slot.value, slot.missing === true, place);
    if (!IDENTIFIER_NAME.test(slot.codeValue ?? slot.value)) throw refuse('notName', slot.token);
    return slot.codeValue ?? slot.value;
  }
  if (place.count !== null) {
    if (!COUNT_VALUE.test(slot.value)) throw refuse('notCount', slot.token);
    return slot.value;
  }
  return valueText(slot.value, place, tail);
}

// slotText, once for each value at each kind of place: a value that stands
// in many places is written once.
function valueWriter() {
  const byPlace = new Map();
  return (slot, place, tail) => {
    const apartAfter = place.context === '`' && tail === '$' ? '$' : '';
    const code = place.context === 'code'
      ? `${place.role}${place.beforeDot ? '.' : ''}${place.statementStart ? 's' : ''}${place.asiBefore ? ';' : ''}${slot.missing ? '?' : ''}`
      : `${place.count ? '{' : ''}${place.afterBackslash ? '\\' : ''}${apartAfter}${place.open ? '+' : ''}`;
    const kind = `${place.context}${code}`;
    let written = byPlace.get(kind);
    if (written === undefined) byPlace.set(kind, (written = new Map()));
    const value = slot.codeValue ?? slot.value;
    let text = written.get(value);
    if (text === undefined) written.set(value, (text = slotText(slot, place, tail)));
    return text;
  };
}

// Stands for every statement read: only the tokens are wanted, and the tree
// of a long code text kept whole costs more in collection than its reading.
const STATEMENT_READ = Object.freeze({ type: 'EmptyStatement' });

// The first of the ascending `offsets` at or after `from`: its index.
function firstAtOrAfter(offsets, from) {
  let low = 0;
  let high = offsets.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid] < from) low = mid + 1;
    else high = mid;
  }
  return low;
}

// Reads code, calling take(kind, start, end, flags) for each token and
// comment in order (kind: acorn's token type, or 'line-comment' /
// 'block-comment'; flags: a regular expression's). What the grammar tells
// of the placeholders at `watched` (a Set of offsets) is noted in `seen`:
// which stand as a name (after "." or "?.", a key), which begin a statement,
// and before which a semicolon was taken as written. Long flat chains of
// operators and of "else if" are read in a loop, not by recursion, so that
// no length of them runs out of stack.
class CodeReader extends Parser {
  next(ignoreEscapeSequenceInKeyword) {
    this.take(this.type, this.start, this.end, this.type === tokTypes.regexp ? this.value.flags : '');
    super.next(ignoreEscapeSequenceInKeyword);
  }

  parseStatement(context, topLevel, exports) {
    if (this.watched.has(this.start)) this.seen.statements.add(this.start);
    super.parseStatement(context, topLevel, exports);
    return STATEMENT_READ;
  }

  parseIdent(liberal) {
    if (liberal && this.watched.has(this.start)) this.seen.names.add(this.start);
    return super.parseIdent(liberal);
  }

  parsePrivateIdent() {
    if (this.watched.has(this.start + 1)) this.seen.names.add(this.start + 1);
    return super.parsePrivateIdent();
  }

  insertSemicolon() {
    const inserted = super.insertSemicolon();
    if (inserted && this.type !== tokTypes.eof && this.type !== tokTypes.braceR) this.seen.asi.add(this.start);
    return inserted;
  }

  // A pattern that holds a placeholder is checked once its values are
  // written (in a class, "$v" could make a range of the code's own
  // characters out of order).
  validateRegExpPattern(state) {
    if (this.checkPattern(this.start, this.pos)) super.validateRegExpPattern(state);
  }

  parseIfStatement(node) {
    const outer = [];
    let current = node;
    for (;;) {
      this.next();
      current.test = this.parseParenExpression();
      current.consequent = this.parseStatement('if');
      current.alternate = null;
      if (!this.eat(tokTypes._else)) break;
      if (this.type !== tokTypes._if) {
        current.alternate = this.parseStatement('if');
        break;
      }
      if (this.watched.has(this.start)) this.seen.statements.add(this.start);
      outer.push(current);
      current = this.startNode();
    }
    let done = this.finishNode(current, 'IfStatement');
    while (outer.length > 0) {
      const parent = outer.pop();
      parent.alternate = done;
      done = this.finishNode(parent, 'IfStatement');
    }
    return done;
  }

  // Operator precedence as acorn's own, with the operands waiting for their
  // right side kept in a flat list (left, start, loc, floor, operator, kind):
  // 0 binary, 1 logical, 2 coalescing.
  parseExprOp(left, leftStartPos, leftStartLoc, minPrec, forInit) {
    let waiting = null;
    let operand = left;
    let start = leftStartPos;
    let loc = leftStartLoc;
    let floor = minPrec;
    for (;;) {
      const { type } = this;
      const prec = type.binop;
      if (prec != null && prec > floor && (!forInit || type !== tokTypes._in)) {
        const kind = type === tokTypes.logicalOR || type === tokTypes.logicalAND ? 1 : type === tokTypes.coalesce ? 2 : 0;
        waiting ??= [];
        waiting.push(operand, start, loc, floor, this.value, kind);
        this.next();
        start = this.start;
        loc = this.startLoc;
        operand = this.parseMaybeUnary(null, false, false, forInit);
        floor = kind === 2 ? tokTypes.logicalAND.binop : prec;
        continue;
      }
      if (waiting === null || waiting.length === 0) return operand;
      const kind = waiting.pop();
      const op = waiting.pop();
      floor = waiting.pop();
      loc = waiting.pop();
      start = waiting.pop();
      operand = this.buildBinary(start, loc, waiting.pop(), operand, op, kind !== 0);
      if ((kind === 1 && this.type === tokTypes.coalesce)
        || (kind === 2 && (this.type === tokTypes.logicalOR || this.type === tokTypes.logicalAND))) {
        this.raiseRecoverable(this.start, 'Logical expressions and coalesce expressions cannot be mixed. Wrap either by parentheses');
      }
    }
  }
}

const NOTHING_WATCHED = new Set();
const CHECK_EVERY_PATTERN = () => true;

// `watched`: the placeholders whose places are noted (ascending offsets);
// `patterns`: false to leave patterns unchecked (the code was read before),
// else those holding no watched placeholder are checked.
function readCode(code, take, { watched = [], patterns = true } = {}) {
  const onComment = (block, text, start, end) => take(block ? 'block-comment' : 'line-comment', start, end, '');
  const reader = new CodeReader({ ...PARSE_OPTIONS, onComment }, code);
  reader.take = take;
  reader.watched = watched.length === 0 ? NOTHING_WATCHED : new Set(watched);
  reader.seen = { names: new Set(), statements: new Set(), asi: new Set() };
  reader.checkPattern = !patterns ? () => false
    : watched.length === 0 ? CHECK_EVERY_PATTERN
      : (start, end) => {
        const at = firstAtOrAfter(watched, start);
        return at === watched.length || watched[at] >= end;
      };
  reader.parse();
  return reader.seen;
}

// Every token and comment of code: { kind, start, end, flags }; and what
// readCode saw.
function itemsOf(code, options) {
  const items = [];
  const seen = readCode(code, (kind, start, end, flags) => items.push({ kind, start, end, flags }), options);
  return { items, seen };
}

// The token or comment holding each placeholder at `offsets` (ascending),
// null where none does; and what readCode saw of them.
function holdersOf(code, offsets) {
  const holders = offsets.map(() => null);
  let p = 0;
  const seen = readCode(code, (kind, start, end, flags) => {
    while (p < offsets.length && offsets[p] < start) p += 1;
    if (p === offsets.length || offsets[p] >= end) return;
    const item = { kind, start, end, flags };
    while (p < offsets.length && offsets[p] < end) holders[p++] = item;
  }, { watched: offsets });
  return { holders, seen };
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

// Where a placeholder at `offset` stands, or null when that cannot be told.
// In a literal: { context, afterBackslash, open, count } (open: the code
// leaves an escape or quantifier open just before it; count: the braces of a
// count around it). In code: { context: 'code', role, beforeDot,
// statementStart, asiBefore } (role: 'name' after "." or "?." and as a key,
// else 'value'; 'joined' where the placeholder is part of a longer name).
function placeAt(code, item, offset, seen, isPlaceholder) {
  const context = contextAt(code, item, offset);
  if (context === null) return null;
  if (context === 'code') {
    const start = item.kind === tokTypes.privateId ? offset - 1 : offset;
    const whole = item.start === start && item.end === offset + PLACEHOLDER.length;
    return {
      context,
      role: !whole ? 'joined' : seen.names.has(offset) ? 'name' : 'value',
      beforeDot: code[offset + PLACEHOLDER.length] === '.',
      statementStart: seen.statements.has(offset),
      asiBefore: seen.asi.has(offset),
    };
  }
  const afterBackslash = oddBackslashesBefore(code, offset, item.start);
  const count = context === 'regex' && !afterBackslash ? countBracesAt(code, item.start, offset, isPlaceholder) : null;
  return { context, afterBackslash, count, open: !afterBackslash && count === null && leftOpenAt(code, item.start, offset, context) };
}

function contextAt(code, item, offset) {
  if (item.kind === tokTypes.string) return code[item.start];
  if (item.kind === tokTypes.regexp) return inClassAt(code, item, offset) ? 'class' : 'regex';
  if (LITERAL_CONTEXT.has(item.kind)) return LITERAL_CONTEXT.get(item.kind);
  if (item.kind === tokTypes.name || item.kind === tokTypes.privateId) return 'code';
  return null;
}

// A reader's failure as told in a refusal: its message without the line and
// column, and where it stood (undefined when not told).
const failureOf = (error) => ({ reason: String(error?.message ?? error).replace(/ \(\d+:\d+\)$/, ''), at: error?.pos });

// How code with placeholders reads: { places } (the place of each
// placeholder), { unreadable: { reason, at } }, { unplaced: n } or
// { joined: n } (the placeholder whose place cannot be told, or that is part
// of a longer name).
function readPlacement(code, offsets) {
  let read;
  try {
    read = holdersOf(code, offsets);
  } catch (error) {
    return { unreadable: failureOf(error) };
  }
  const placeholders = new Set(offsets);
  const isPlaceholder = (at) => placeholders.has(at);
  const places = [];
  for (const [n, item] of read.holders.entries()) {
    const place = item === null ? null : placeAt(code, item, offsets[n], read.seen, isPlaceholder);
    if (place === null) return { unplaced: n };
    if (place.role === 'joined') return { joined: n };
    places.push({ ...place, item });
  }
  return { places, checked: new Map() };
}

// The readings of code texts read lately, by their text with placeholders,
// each with where these stood (the code may hold the placeholder's text as
// typed): a step run again (in a loop, or the next run) is not parsed again;
// only its values are written and checked.
const readings = new RecentMemo({ maxEntries: 4096, maxChars: 4_000_000 });
// What a reading holds for each placeholder, counted as characters of code.
const PLACE_WEIGHT = 160;
// How many checks of values in code a reading keeps (see codeValuesFit).
const CHECKS_KEPT = 16;

const sameOffsets = (a, b) => a.length === b.length && a.every((offset, i) => offset === b[i]);

function placementOf(code, offsets) {
  const kept = readings.get(code);
  if (kept !== undefined && sameOffsets(kept.offsets, offsets)) return kept.reading;
  const reading = readPlacement(code, offsets);
  readings.set(code, { offsets, reading }, code.length + offsets.length * PLACE_WEIGHT);
  return reading;
}

// The reference a reader's failure at `at` comes from: the one whose text
// holds that point, else the first after it, else the last before it.
// `spans`: [start, end] of each reference's text, ascending.
function failingAt(spans, at) {
  if (typeof at !== 'number') return 0;
  const after = spans.findIndex(([, end]) => end > at);
  return after === -1 ? spans.length - 1 : after;
}

// A short value that reads in code as `text` does around it: the same first
// and last tokens.
function standIn(text, place) {
  if (place.role === 'name') return text.length <= 16 ? text : 'x';
  const lead = text[0] === ';' ? ';' : '';
  const first = text[lead.length];
  if (first === '(') return `${lead}(0)`;
  if (first === '[') return `${lead}[]`;
  if (first === '"') return `${lead}""`;
  return first >= '0' && first <= '9' ? `${lead}0` : text;
}

// Whether `after` (tokens and comments of the code with stand-ins) reads as
// `items` (those of the code with placeholders at `offsets`), apart from the
// stand-ins themselves (growth: their length beyond the placeholder's).
function readsTheSame(items, offsets, growth, free, after) {
  let p = 0;
  let shift = 0;
  let w = 0;
  for (const item of items) {
    while (p < offsets.length && offsets[p] < item.start) shift += growth[p++];
    const start = item.start + shift;
    let end = item.end + shift;
    let isFree = false;
    for (let q = p; q < offsets.length && offsets[q] < item.end; q += 1) {
      end += growth[q];
      isFree ||= free[q];
    }
    if (isFree) {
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

// Checks the values that stand in code: the code, read again with each
// value's stand-in, must read as with placeholders around them, and a
// statement that ended with no semicolon before a value still ends there.
// Gives null, or the refusal. The verdict is kept with the reading for each
// set of stand-ins: a step run again with values of the same kinds is not
// read again.
function codeValuesFit(code, offsets, reading, texts, valued) {
  const { places } = reading;
  const free = places.map((place) => place.context === 'code');
  const standIns = texts.map((text, n) => (free[n] ? standIn(text, places[n]) : PLACEHOLDER));
  const key = standIns.join('\0');
  if (reading.checked.has(key)) return reading.checked.get(key);
  const parts = [];
  const spans = [];
  let last = 0;
  let length = 0;
  offsets.forEach((offset, n) => {
    parts.push(code.slice(last, offset), standIns[n]);
    length += offset - last;
    if (free[n]) spans.push([length, length + standIns[n].length, n]);
    length += standIns[n].length;
    last = offset + PLACEHOLDER.length;
  });
  parts.push(code.slice(last));
  const verdict = standInsVerdict(code, parts.join(''), { offsets, places, standIns, free, spans, valued });
  if (reading.checked.size >= CHECKS_KEPT) reading.checked.delete(reading.checked.keys().next().value);
  reading.checked.set(key, verdict);
  return verdict;
}

function standInsVerdict(code, withStandIns, { offsets, places, standIns, free, spans, valued }) {
  let after;
  try {
    after = itemsOf(withStandIns, { patterns: false });
  } catch (error) {
    const { reason, at } = failureOf(error);
    return REFUSALS.noValueHere(valued[spans[failingAt(spans, at)][2]].token, reason);
  }
  const growth = standIns.map((text) => text.length - PLACEHOLDER.length);
  const asiKept = spans.every(([start, , n]) => !places[n].asiBefore || withStandIns[start] === ';' || after.seen.asi.has(start));
  if (asiKept && readsTheSame(itemsOf(code, { patterns: false }).items, offsets, growth, free, after.items)) return null;
  return REFUSALS.structure(spans.map(([, , n]) => valued[n].token).join(', '));
}

// Where each literal that holds values lies in the written code, with the
// first value it holds.
function writtenLiterals(places, growth) {
  const spans = [];
  let shift = 0;
  places.forEach((place, n) => {
    const last = spans[spans.length - 1];
    if (place.context !== 'code') {
      if (last?.item === place.item) last.end += growth[n];
      else spans.push({ item: place.item, start: place.item.start + shift, end: place.item.end + shift + growth[n], first: n });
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
// whole lately, is not read again. Gives null, or the refusal.
function literalsStayWhole(spans, written, valued) {
  // A first statement that is no string: the reader looks for a directive
  // at the start with a pattern whose depth grows with the string's escapes.
  let text = ';\n';
  const expected = [tokTypes.semi, 0, 1];
  const read = [];
  // The bodies met in this pass, by kind.
  const met = new Map();
  for (const { item, start, end, first } of spans) {
    const body = written.slice(start, end);
    let bodies = met.get(item.kind);
    if (bodies === undefined) met.set(item.kind, (bodies = new Set()));
    if (bodies.has(body)) continue;
    bodies.add(body);
    const key = `${item.kind.label ?? item.kind}\0${body}`;
    if (wholeLiterals.get(key)) continue;
    const at = text.length;
    if (TEMPLATE_KINDS.has(item.kind)) {
      text += `\`${body}\``;
      const close = at + 1 + body.length;
      expected.push(tokTypes.backQuote, at, at + 1, item.kind, at + 1, close, tokTypes.backQuote, close, close + 1);
    } else {
      text += body;
      expected.push(item.kind, at, text.length);
    }
    read.push({ key, end: text.length, first });
    expected.push(tokTypes.semi, text.length + 1, text.length + 2);
    text += '\n;\n';
  }
  if (read.length === 0) return null;
  const seen = [];
  try {
    const onComment = (block, comment, start, end) => seen.push(block ? 'block-comment' : 'line-comment', start, end);
    for (const token of tokenizer(text, { ...PARSE_OPTIONS, onComment })) seen.push(token.type, token.start, token.end);
  } catch (error) {
    // The code's own escape or pattern, now read with its values.
    const { reason, at } = failureOf(error);
    const failing = read.find(({ end }) => typeof at !== 'number' || end >= at) ?? read[read.length - 1];
    return REFUSALS.unreadable(valued[failing.first].token, reason);
  }
  if (seen.length !== expected.length || !seen.every((value, i) => value === expected[i])) {
    return REFUSALS.structure(spans.map(({ first }) => valued[first].token).join(', '));
  }
  for (const { key } of read) wholeLiterals.set(key, true);
  return null;
}

// Whether the counts written between braces of regular expressions are
// counts: a number, or two in order with a comma between, or one followed
// by a comma. Gives null, or the refusal.
function countsFit(code, offsets, places, texts, valued) {
  for (let n = 0; n < places.length; n += 1) {
    const { count } = places[n];
    if (!count) continue;
    let content = '';
    let at = count.open + 1;
    const inside = [];
    for (; n < places.length && places[n].count?.open === count.open; n += 1) {
      content += code.slice(at, offsets[n]) + texts[n];
      at = offsets[n] + PLACEHOLDER.length;
      inside.push(valued[n].token);
    }
    n -= 1;
    content += code.slice(at, count.close);
    const read = COUNT.exec(content);
    if (read === null || (read[3] !== undefined && read[3] !== '' && BigInt(read[1]) > BigInt(read[3]))) return REFUSALS.notCount(inside.join(', '));
  }
  return null;
}

// Writes each value for the place its reference stands in code.
// `pieces`: the code between references (one more than `slots`); `slots[i]`:
// { token, value, codeValue, missing }, value null for a reference kept as
// written (codeValue: the value's text where it stands in code, when not
// `value`; missing: a reference without a value). `within`: the text the
// code is wrapped in before it is sent. Gives the text for each slot; throws
// CodeSpliceRefused when the code cannot be read for sure or a value cannot
// stand where its reference does.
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
  if (reading.unreadable !== undefined) throw unreadableRefusal(reading.unreadable, offsets, valued);
  if (reading.unplaced !== undefined) throw unplacedRefusal(valued[reading.unplaced].token);
  if (reading.joined !== undefined) throw refuse('joined', valued[reading.joined].token);
  const { places } = reading;
  const parts = [];
  let last = 0;
  let tail = '';
  const writeValue = valueWriter();
  const texts = valued.map((slot, n) => {
    if (offsets[n] > last) tail = code[offsets[n] - 1];
    const text = writeValue(slot, places[n], tail);
    if (text !== '') tail = text[text.length - 1];
    parts.push(code.slice(last, offsets[n]), text);
    last = offsets[n] + PLACEHOLDER.length;
    return text;
  });
  parts.push(code.slice(last));
  const written = parts.join('');
  const growth = texts.map((text) => text.length - PLACEHOLDER.length);
  const refusal = countsFit(code, offsets, places, texts, valued)
    ?? literalsStayWhole(writtenLiterals(places, growth), written, valued)
    ?? (places.some((place) => place.context === 'code') ? codeValuesFit(code, offsets, reading, texts, valued) : null);
  if (refusal !== null) throw new CodeSpliceRefused(refusal);
  let n = 0;
  return slots.map((slot) => (slot.value === null ? slot.token : texts[n++]));
}

// The refusal for code that cannot be read with placeholders: where the
// reader stopped at a placeholder, the code there cannot be a value (an
// operator, say, held in a variable); else the code itself cannot be read.
function unreadableRefusal({ reason, at }, offsets, valued) {
  const spans = offsets.map((offset) => [offset, offset + PLACEHOLDER.length]);
  const n = failingAt(spans, at);
  return refuse(offsets[n] === at ? 'noValueHere' : 'unreadable', valued[n].token, reason);
}
