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

// Objects and arrays as the stores keep data; other objects (maps, dates,
// class instances) are handed out as they are.
function isPlainData(value) {
  if (value === null || typeof value !== 'object') return false;
  if (Array.isArray(value)) return true;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

// Every guarded view, by itself: what reaches a store is the data, never a
// view of the code that wrote it, which would refuse later runs' writes.
const viewTargets = new WeakMap();

// `value` with every guarded view in it replaced by its data.
function unguarded(value, seen = new Set()) {
  const data = viewTargets.get(value) ?? value;
  if (!isPlainData(data) || seen.has(data)) return data;
  seen.add(data);
  for (const [key, { value: inner }] of Object.entries(Object.getOwnPropertyDescriptors(data))) {
    const plain = unguarded(inner, seen);
    if (plain !== inner) Reflect.set(data, key, plain);
  }
  return data;
}

// The store itself for reading, and the objects and arrays in it to any
// depth; every kind of write, nested ones included, goes through the check.
// Each object gets one view per code run, so the code sees one object.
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
    setPrototypeOf(target, prototype) {
      check('__proto__');
      return Reflect.setPrototypeOf(target, prototype);
    },
  };
  const guard = (target) => {
    let guarded = views.get(target);
    if (!guarded) {
      guarded = new Proxy(target, handler);
      views.set(target, guarded);
      viewTargets.set(guarded, target);
    }
    return guarded;
  };
  const view = (value) => (isPlainData(value) ? guard(value) : value);
  return guard(store);
}
