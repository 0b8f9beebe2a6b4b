// Runs the code of a js_exec step in the page itself: the body of an
// asynchronous function that receives the three variable stores and the
// backend bridge. The stores go in as arguments, so runs of several tasks at
// once never share page-wide names.
//
// The code may act only while the run or trial that started it lasts:
// `closed()` gives null until then, and afterwards the reason (a text). Timers
// or promises the code left behind then find the bridge refusing every call
// and the stores refusing every write, so an ended run starts nothing more.

import { RUN_TEXTS } from './run_texts.js';

const AsyncFunction = (async () => {}).constructor;
const STILL_OPEN = () => null;

// A runner for js_exec code: (code, stores, closed) → the code's completion
// (its return value); a syntax error, a throw or a rejection rejects.
export function createCodeRunner({ invoke, agentRun } = {}) {
  cloneThroughViews();
  return async (code, stores, closed = STILL_OPEN) => {
    const body = new AsyncFunction('scriptVars', 'localVars', 'globalVars', 'invoke', 'agent_run', String(code));
    return body(
      guardedStore(stores.task, closed), guardedStore(stores.local, closed), guardedStore(stores.global, closed),
      guardedCall(invoke, closed), guardedCall(agentRun, closed),
    );
  };
}

// The bridge's way: a refused call rejects with a text.
function guardedCall(call, closed) {
  if (typeof call !== 'function') return call;
  return (command, ...rest) => {
    const reason = closed();
    if (reason !== null) return Promise.reject(RUN_TEXTS.codeCallRefused(reason, String(command)));
    return call(command, ...rest);
  };
}

// Objects and arrays as the stores keep data; maps, sets and dates are
// guarded by their methods; other objects (class instances, whose private
// parts a view cannot reach) are handed out as they are.
function isPlainData(value) {
  if (value === null || typeof value !== 'object') return false;
  if (Array.isArray(value)) return true;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

const isCollection = (value) => value instanceof Map || value instanceof Set;
// The methods of maps and sets that change them, and those that hand out
// their members as iterators.
const COLLECTION_WRITES = new Set(['set', 'add', 'delete', 'clear']);
const COLLECTION_ITERATORS = new Set(['entries', 'keys', 'values', Symbol.iterator]);

// Whether a method of an object that keeps its data in internal slots
// changes it.
const changesSlots = (target, method) =>
  (isCollection(target) ? COLLECTION_WRITES.has(method) : typeof method === 'string' && method.startsWith('set'));

// What such a call writes, as its refusal names it: a map's key or a set's
// member, else the method.
const slotKey = (target, method, args) => (isCollection(target) && method !== 'clear' ? dataOf(args[0]) : method);

const isSlotted = (value) => isCollection(value) || value instanceof Date;

// Every guarded view, by itself: what reaches a store is the data, never a
// view of the code that wrote it, which would refuse later runs' writes.
const viewTargets = new WeakMap();

// The data behind a view (a key or member given to a map or set).
const dataOf = (value) => viewTargets.get(value) ?? value;

// `value` with every guarded view in it replaced by its data.
function unguarded(value, seen = new Set()) {
  const data = dataOf(value);
  if (seen.has(data)) return data;
  if (isPlainData(data)) {
    seen.add(data);
    for (const [key, { value: inner }] of Object.entries(Object.getOwnPropertyDescriptors(data))) {
      const plain = unguarded(inner, seen);
      if (plain !== inner) Reflect.set(data, key, plain);
    }
  } else if (isCollection(data)) {
    seen.add(data);
    unguardMembers(data, seen);
  }
  return data;
}

// A map's or set's members unguarded, in their order.
function unguardMembers(collection, seen) {
  const members = [...collection.entries()];
  const plain = members.map(([key, value]) => [unguarded(key, seen), unguarded(value, seen)]);
  if (plain.every(([key, value], i) => key === members[i][0] && value === members[i][1])) return;
  collection.clear();
  for (const [key, value] of plain) {
    if (collection instanceof Map) collection.set(key, value);
    else collection.add(key);
  }
}

// `value` with every guarded view in it replaced by its data, the value and
// what it holds left as they are: containers on the way to a view are copied.
function withoutViews(value, copies = new Map()) {
  const data = dataOf(value);
  if (copies.has(data)) return copies.get(data);
  if (isPlainData(data)) {
    const copy = Array.isArray(data) ? [] : Object.create(Object.getPrototypeOf(data));
    copies.set(data, copy);
    for (const key of Object.keys(data)) copy[key] = withoutViews(data[key], copies);
    return copy;
  }
  if (isCollection(data)) {
    const copy = new data.constructor();
    copies.set(data, copy);
    for (const [key, member] of data.entries()) {
      if (copy instanceof Map) copy.set(withoutViews(key, copies), withoutViews(member, copies));
      else copy.add(withoutViews(member, copies));
    }
    return copy;
  }
  return data;
}

// structuredClone copies what code read from the stores as it copies the
// data itself: a view, a proxy, is refused by the clone, so a value the
// clone refuses is tried again with its views replaced by their data.
const CLONES_THROUGH_VIEWS = Symbol.for('clonesThroughViews');
function cloneThroughViews() {
  const clone = globalThis.structuredClone;
  if (typeof clone !== 'function' || clone[CLONES_THROUGH_VIEWS]) return;
  const throughViews = (value, options) => {
    try {
      return clone(value, options);
    } catch (error) {
      if (error?.name !== 'DataCloneError') throw error;
      return clone(withoutViews(value), options);
    }
  };
  throughViews[CLONES_THROUGH_VIEWS] = true;
  globalThis.structuredClone = throughViews;
}

// The store itself for reading, and the objects, arrays, maps, sets and
// dates in it to any depth; every kind of write, nested ones included, goes
// through the check. Each object gets one view per code run, so the code
// sees one object.
function guardedStore(store, closed) {
  if (store === null || typeof store !== 'object') return store;
  const views = new WeakMap();
  const check = (key) => {
    const reason = closed();
    if (reason !== null) throw new Error(RUN_TEXTS.codeWriteRefused(reason, String(key)));
  };
  const handler = {
    get(target, key, receiver) {
      const value = Reflect.get(target, key, receiver);
      const own = Reflect.getOwnPropertyDescriptor(target, key);
      // A fixed property must read as itself.
      return own && !own.configurable && !own.writable ? value : view(value);
    },
    set(target, key, value) {
      check(key);
      return Reflect.set(target, key, unguarded(value));
    },
    defineProperty(target, key, descriptor) {
      check(key);
      const data = 'value' in descriptor ? { ...descriptor, value: unguarded(descriptor.value) } : descriptor;
      return Reflect.defineProperty(target, key, data);
    },
    deleteProperty(target, key) {
      check(key);
      return Reflect.deleteProperty(target, key);
    },
    // Object.freeze, seal and preventExtensions lock the object first.
    preventExtensions(target) {
      check('preventExtensions');
      return Reflect.preventExtensions(target);
    },
    // A member read through its descriptor is a view as well.
    getOwnPropertyDescriptor(target, key) {
      const own = Reflect.getOwnPropertyDescriptor(target, key);
      if (own && 'value' in own && (own.configurable || own.writable)) own.value = view(own.value);
      return own;
    },
    setPrototypeOf(target, prototype) {
      check('__proto__');
      return Reflect.setPrototypeOf(target, prototype);
    },
  };
  // A map's, set's or date's methods run on the object itself (they reach
  // its data through internal slots, which a view has not); a write is
  // checked first, and members come out as views.
  const slottedHandler = {
    ...handler,
    get(target, key) {
      const member = Reflect.get(target, key, target);
      if (typeof member !== 'function' || key === 'constructor') return member;
      const proxy = views.get(target);
      if (changesSlots(target, key)) {
        return (...args) => {
          check(slotKey(target, key, args));
          const result = member.apply(target, args.map((arg) => unguarded(arg)));
          return result === target ? proxy : result;
        };
      }
      if (COLLECTION_ITERATORS.has(key)) return (...args) => viewed(member.apply(target, args));
      if (key === 'forEach') {
        return (callback, thisArg) => target.forEach((value, item) => callback.call(thisArg, view(value), view(item), proxy));
      }
      return (...args) => view(member.apply(target, args.map(dataOf)));
    },
  };
  function* viewed(iterator) {
    for (const item of iterator) yield view(item);
  }
  const guard = (target) => {
    let guarded = views.get(target);
    if (!guarded) {
      guarded = new Proxy(target, isSlotted(target) ? slottedHandler : handler);
      views.set(target, guarded);
      viewTargets.set(guarded, target);
    }
    return guarded;
  };
  const view = (value) => (isPlainData(value) || isSlotted(value) ? guard(value) : value);
  return guard(store);
}
