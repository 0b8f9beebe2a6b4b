// Splicing of references (${expr}) into texts. Every reference is replaced in
// one left-to-right pass through a replacer function, so an inserted value is
// never scanned again and "$&"-style patterns in it stay literal.
//
// `resolve` maps a reference expression to its value (undefined: missing);
// without one nothing resolves.

import { commandValueText, jsonStringContent, plainText } from './value_text.js';

const REFERENCE = /\$\{([^}]+)\}/g;
// A reference, an escaped quote or backslash, or a quote that opens or closes
// a JSON string.
const COMMAND_TOKEN = /\$\{([^}]+)\}|\\["\\]|"/g;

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

// Text splicing (code, comments, filters): a value goes in as its plain text,
// a missing reference stays as written.
export function spliceText(text, resolve) {
  if (typeof text !== 'string') return '';
  return text.replace(REFERENCE, (token, expr) => {
    const value = lookupReference(resolve, expr);
    return value === undefined ? token : plainText(value);
  });
}

// Calls replace(expr, token, inString) for every reference of a tool-call
// text and puts its answer in the reference's place; inString tells whether
// the reference sits inside a JSON string literal.
export function mapCommandReferences(text, replace) {
  if (typeof text !== 'string') return '';
  let inString = false;
  return text.replace(COMMAND_TOKEN, (token, expr) => {
    if (expr === undefined) {
      if (token === '"') inString = !inString;
      return token;
    }
    return replace(expr, token, inString);
  });
}

// Command splicing (tool-call texts and conditions). Inside a JSON string the
// value goes in JSON-escaped, so a quote in it can neither end the string nor
// add members; outside strings it goes in as it is. A missing reference
// becomes "undefined", or stays as written with keepMissing (the command
// dialog's test run).
export function spliceCommandText(text, resolve, { keepMissing = false } = {}) {
  return mapCommandReferences(text, (expr, token, inString) => {
    const value = lookupReference(resolve, expr);
    if (value === undefined && keepMissing) return token;
    const piece = commandValueText(value);
    return inString ? jsonStringContent(piece) : piece;
  });
}
