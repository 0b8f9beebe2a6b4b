// Rewriting of a tool call's arguments just before it is sent. The pinned
// server names elements `target` (`startTarget`/`endTarget` for a drag): a
// reference that names an element goes there, and `ref` is renamed to it,
// unless the call names that member itself: what the author typed there is
// kept, and the reference is resolved where it stands. A reference in a
// label member (`element`) gives way to a `ref` as well. No other member is
// ever moved.
//
// options:
//   resolve(expr)          value of a reference, or undefined (absent: none resolves)
//   sideEntry(name, suffix) the element search's entry for `name.ref` / `name.target`
//                          (suffix "ref" or "target"), or undefined
//   dollarBraceForm        a whole value "${expr}" counts as a reference too
//                          (single-agent page); "$name" always counts
//   keepMissing            a missing ${expr} stays as written (else "undefined")
//   asTyped                a call that needs no rewrite is sent as typed (the
//                          command panel); else every call is written back as
//                          compact JSON (runs)

import { lookupReference, mapCommandReferences, spliceCommandText } from './splice.js';
import { RecentMemo } from './recent_memo.js';
import { isPlainObject } from './steps.js';
import { commandValueText } from './value_text.js';

// Members whose whole-value reference names an element, and the server's
// name for each: the reference's value moves there.
const ELEMENT_SLOTS = Object.freeze({ ref: 'target', target: 'target', element: 'target' });
const TOOL_SLOTS = Object.freeze({
  browser_drag: Object.freeze({
    ...ELEMENT_SLOTS,
    startRef: 'startTarget',
    startTarget: 'startTarget',
    startElement: 'startTarget',
    endRef: 'endTarget',
    endTarget: 'endTarget',
    endElement: 'endTarget',
  }),
});
// Members renamed to the server's name whatever they hold, when that name is
// free (`element` holding a label stays: the server reads it as one).
const RENAMED = new Set(['ref', 'startRef', 'endRef']);
// Label members, and the ref member beside each: a ref written there names
// the element, whatever order the members come in.
const LABEL_REFS = Object.freeze({ element: 'ref', startElement: 'startRef', endElement: 'endRef' });
const SIDE_SUFFIXES = ['target', 'ref'];

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The reference that a whole member value names, or null.
function wholeValueReference(value, dollarBraceForm) {
  if (typeof value !== 'string' || value.length < 2 || value[0] !== '$') return null;
  if (value[1] !== '{') return value.slice(1);
  if (!dollarBraceForm || value.length < 4 || !value.endsWith('}')) return null;
  const expr = value.slice(2, -1);
  return expr.includes('}') ? null : expr;
}

function resolveWholeValue(expr, options) {
  if (typeof options.sideEntry === 'function') {
    for (const suffix of SIDE_SUFFIXES) {
      if (!expr.endsWith('.' + suffix)) continue;
      const base = expr.slice(0, -suffix.length - 1);
      const entry = lookupReference(options.sideEntry, base, suffix);
      if (entry !== undefined) return entry;
    }
  }
  return lookupReference(options.resolve, expr);
}

// Puts `value` under `name` in the place of member `key`, dropping any other
// member already called `name`.
function placeMember(entries, key, name, value) {
  const placed = [];
  let found = false;
  for (const [member, current] of entries) {
    if (member === key) {
      placed.push([name, value]);
      found = true;
    } else if (member !== name) {
      placed.push([member, current]);
    }
  }
  if (!found) placed.push([name, value]);
  return placed;
}

function entryOf(entries, name) {
  return entries.find(([member]) => member === name);
}

// Rewrites one object of element arguments. `source` holds the members as
// written before splicing: only its whole-value references resolve, so a
// spliced value is never taken for a reference. Returns `object` itself
// when nothing changed.
function rewriteMembers(object, source, slots, options) {
  const original = Object.entries(object);
  let entries = original;
  for (const [key, written] of Object.entries(source)) {
    const expr = wholeValueReference(written, options.dollarBraceForm === true);
    if (expr === null) continue;
    const value = resolveWholeValue(expr, options);
    if (value === undefined) continue;
    const slot = Object.hasOwn(slots, key) ? slots[key] : key;
    const named = Object.hasOwn(object, slot) || (Object.hasOwn(LABEL_REFS, key) && Object.hasOwn(object, LABEL_REFS[key]));
    const name = slot !== key && named ? key : slot;
    const text = commandValueText(value);
    // Splicing may have put the same text there already.
    if (name !== key || entryOf(entries, key)?.[1] !== text) entries = placeMember(entries, key, name, text);
  }
  for (const [from, to] of Object.entries(slots)) {
    const entry = RENAMED.has(from) ? entryOf(entries, from) : undefined;
    if (entry && !entryOf(entries, to)) entries = placeMember(entries, from, to, entry[1]);
  }
  return entries === original ? object : Object.fromEntries(entries);
}

function rewriteFields(fields, sourceFields, options) {
  const rewritten = fields.map((field, index) => {
    if (!isPlainObject(field)) return field;
    const source = isPlainObject(sourceFields[index]) ? sourceFields[index] : {};
    return rewriteMembers(field, source, ELEMENT_SLOTS, options);
  });
  return rewritten.some((field, index) => field !== fields[index]) ? rewritten : fields;
}

// The rewritten call, or `call` itself when nothing changed.
function rewriteCall(call, source, options) {
  if (!isPlainObject(call) || !isPlainObject(call.arguments)) return call;
  const sourceArgs = isPlainObject(source) && isPlainObject(source.arguments) ? source.arguments : {};
  const slots = Object.hasOwn(TOOL_SLOTS, call.name) ? TOOL_SLOTS[call.name] : ELEMENT_SLOTS;
  let args = rewriteMembers(call.arguments, sourceArgs, slots, options);
  if (call.name === 'browser_fill_form' && Array.isArray(args.fields)) {
    const sourceFields = Array.isArray(sourceArgs.fields) ? sourceArgs.fields : [];
    const fields = rewriteFields(args.fields, sourceFields, options);
    if (fields !== args.fields) args = { ...args, fields };
  }
  return args === call.arguments ? call : { ...call, arguments: args };
}

// The text to send for a tool-call text whose references are already
// spliced (or that holds none): whole-value references resolved, element
// members under the server's names, written as compact JSON. A text that is
// not JSON, or that needs no change, comes back as it is.
export function rewriteCommandText(commandText, options = {}) {
  if (typeof commandText !== 'string') return '';
  const call = parseJson(commandText);
  const rewritten = rewriteCall(call, call, options);
  return rewritten === call ? commandText : JSON.stringify(rewritten);
}

// Only a text with a string that may begin with "$" can hold a whole-value
// reference.
const mayHoldWholeValueReference = (text) => text.includes('"$') || text.includes('\\u0024');

// Command splicing, then the rewrite. Each reference is expanded once: the
// rewrite looks for whole-value references in the text as written, never in
// what splicing inserted.
function prepareOnce(commandText, options) {
  // Most texts hold no reference: they are read once, as they are.
  const plain = typeof commandText === 'string' && !commandText.includes('${');
  const spliced = plain ? commandText : spliceCommandText(commandText, options.resolve, { keepMissing: options.keepMissing });
  const call = parseJson(spliced);
  if (call === undefined) return spliced;
  // The text as written with references outside strings stubbed out, so that
  // it parses wherever the spliced text does.
  const source = plain ? call
    : mayHoldWholeValueReference(commandText) ? parseJson(mapCommandReferences(commandText, (expr, token, place) => (place.inString ? token : 'null')))
      : null;
  const rewritten = rewriteCall(call, source, options);
  return rewritten === call && options.asTyped === true ? spliced : JSON.stringify(rewritten);
}

// Texts prepared lately, by the text as stored and the options that change
// it, with the lookups made for it: a step run again (in a loop, the next
// run) whose lookups answer as before is sent as prepared then.
const preparedTexts = new RecentMemo({ maxEntries: 4096, maxChars: 8_000_000 });
const LOOKUPS = ['resolve', 'sideEntry'];

// A lookup's answer as preparing reads it: missing, or the text that the
// value splices as (only these reach the prepared text).
const answerOf = (value) => (value === undefined ? undefined : commandValueText(value));

// `options` with each lookup noting its arguments and answer in `made`.
function noting(options, made) {
  const noted = { ...options };
  for (const kind of LOOKUPS) {
    if (typeof options[kind] !== 'function') continue;
    noted[kind] = (...args) => {
      const value = lookupReference(options[kind], ...args);
      made.push({ kind, args, answer: answerOf(value) });
      return value;
    };
  }
  return noted;
}

// The text to send for a stored tool-call text.
export function prepareCommandText(commandText, options = {}) {
  if (typeof commandText !== 'string') return prepareOnce(commandText, options);
  const key = `${options.keepMissing ? 1 : 0}${options.dollarBraceForm === true ? 1 : 0}${options.asTyped === true ? 1 : 0}${commandText}`;
  const kept = preparedTexts.get(key);
  if (kept?.made.every(({ kind, args, answer }) => answerOf(lookupReference(options[kind], ...args)) === answer)) return kept.text;
  const made = [];
  const text = prepareOnce(commandText, noting(options, made));
  const chars = made.reduce((sum, { answer }) => sum + (answer?.length ?? 0), key.length + text.length);
  preparedTexts.set(key, { made, text }, chars);
  return text;
}
