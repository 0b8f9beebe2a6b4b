// The three variable stores and references to them. Every function takes the
// stores explicitly as { task, local, global } (plain objects from name to
// value), so each page, and each task of the multi-agent page, passes its own.
//
// Only own entries resolve: "constructor" or "__proto__" name nothing unless
// a step stored them.

import { commandValueText, plainText } from './value_text.js';

export const SCOPES = Object.freeze(['task', 'local', 'global']);

// Longest first: "@@@." also begins with "@@." and "@.".
const PREFIXES = Object.freeze([
  ['global', '@@@.'],
  ['local', '@@.'],
  ['task', '@.'],
]);

// Side entries of an element search, kept in the task store beside its variable.
const SIDE_SUFFIXES = Object.freeze({ type: '.__type', ref: '.__ref', target: '.__target' });

const WHOLE_REFERENCE = /^\$\{([^}]+)\}$/;
const LEADING_NUMBER = /^\s*[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/;

// The three stores as a run reads them: `readTask()` gives the task store,
// and the page's local and global stores are read from `state` at each use,
// since a run start or the library may replace any of them.
export function liveStores(readTask, state) {
  return {
    get task() {
      return readTask();
    },
    get local() {
      return state.localVariables;
    },
    get global() {
      return state.globalVariables;
    },
  };
}

// The scope word that a step's `scope` stands for: "task" unless it names another.
export function scopeOf(scope) {
  return scope === 'global' || scope === 'local' ? scope : 'task';
}

export function getVarScopePrefix(scope) {
  const wanted = scopeOf(scope);
  return PREFIXES.find(([word]) => word === wanted)[1];
}

export function stripVarPrefix(name) {
  if (typeof name !== 'string') return name;
  const match = PREFIXES.find(([, prefix]) => name.startsWith(prefix));
  return match ? name.slice(match[1].length) : name;
}

function isStore(store) {
  return store !== null && typeof store === 'object';
}

function ownValue(store, name) {
  try {
    return isStore(store) && Object.hasOwn(store, name) ? store[name] : undefined;
  } catch {
    return undefined;
  }
}

function storeOf(stores, scope) {
  return isStore(stores) ? stores[scopeOf(scope)] : undefined;
}

// The value that one reference expression names, or undefined.
export function resolveVariableExpr(varExpr, stores) {
  if (typeof varExpr !== 'string') return undefined;
  const task = storeOf(stores, 'task');
  for (const suffix of ['target', 'ref']) {
    if (varExpr.endsWith('.' + suffix)) {
      return ownValue(task, varExpr.slice(0, -suffix.length - 1) + SIDE_SUFFIXES[suffix]);
    }
  }
  const prefixed = PREFIXES.find(([, prefix]) => varExpr.startsWith(prefix));
  if (prefixed) return ownValue(storeOf(stores, prefixed[0]), varExpr.slice(prefixed[1].length));
  for (const scope of SCOPES) {
    const value = ownValue(storeOf(stores, scope), varExpr);
    if (value !== undefined) return value;
  }
  return undefined;
}

// The text that a reference splices into a tool-call text or a condition.
export function resolveVariableExprJson(varExpr, stores) {
  return commandValueText(resolveVariableExpr(varExpr, stores));
}

// The lookups that splicing and argument rewriting take.
export function referenceLookup(stores) {
  return {
    resolve: (expr) => resolveVariableExpr(expr, stores),
    sideEntry: (name, suffix) =>
      Object.hasOwn(SIDE_SUFFIXES, suffix) ? ownValue(storeOf(stores, 'task'), name + SIDE_SUFFIXES[suffix]) : undefined,
  };
}

// An own data member, defined rather than set: one named "__proto__" stays
// a member and never becomes the object's prototype.
export function defineEntry(store, name, value) {
  Object.defineProperty(store, name, { value, writable: true, enumerable: true, configurable: true });
}

// A typed variable name as stored: trimmed, its scope prefix dropped.
function storedName(name) {
  return stripVarPrefix(typeof name === 'string' ? name.trim() : '');
}

// Stores a value under a typed name in the scope's store. Gives false,
// storing nothing, for an empty name or a store that takes nothing. The entry
// is defined as an own one, so "__proto__" is a name like any other.
export function writeVariable(stores, scope, name, value) {
  const store = storeOf(stores, scope);
  const plainName = storedName(name);
  if (plainName === '' || !isStore(store)) return false;
  try {
    defineEntry(store, plainName, value);
    return true;
  } catch {
    return false;
  }
}

// What an element search stores for variable `name` in the task store: the
// ref (or, without one, the selector) as its value, and side entries that
// replace those of any earlier search.
export function writeFoundElement(stores, name, { ref = '', selector = '' } = {}) {
  const task = storeOf(stores, 'task');
  const plainName = storedName(name);
  if (plainName === '' || !isStore(task)) return false;
  try {
    for (const suffix of Object.values(SIDE_SUFFIXES)) delete task[plainName + suffix];
    defineEntry(task, plainName, ref || selector);
    defineEntry(task, plainName + SIDE_SUFFIXES.type, 'target');
    if (ref) defineEntry(task, plainName + SIDE_SUFFIXES.ref, ref);
    if (selector) defineEntry(task, plainName + SIDE_SUFFIXES.target, selector);
    return true;
  } catch {
    return false;
  }
}

// The entries of a task store that its steps set, in store order: the side
// entries of element searches left out.
export function userEntries(store) {
  if (!isStore(store)) return [];
  const isSide = (key) => Object.values(SIDE_SUFFIXES).some((suffix) => key.endsWith(suffix)
    && ownValue(store, key.slice(0, -suffix.length) + SIDE_SUFFIXES.type) === 'target');
  return Object.entries(store).filter(([key]) => !isSide(key));
}

function leadingNumber(text) {
  const match = LEADING_NUMBER.exec(text);
  if (!match) return null;
  const number = Number(match[0]);
  return Number.isFinite(number) ? number : null;
}

// The number of a numeric step field (a number, digits, or one whole
// reference to a variable holding digits), or null. Only finite numbers
// come out: "Infinity" and "1e999" are null.
export function parseNumericValue(value, stores) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const reference = WHOLE_REFERENCE.exec(value.trim());
  if (!reference) return leadingNumber(value);
  const resolved = resolveVariableExpr(reference[1], stores);
  return resolved === undefined ? null : leadingNumber(plainText(resolved));
}
