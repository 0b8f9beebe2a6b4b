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

// The store itself for reading; every kind of write goes through the check.
function guardedStore(store, closed) {
  if (store === null || typeof store !== 'object') return store;
  const check = (key) => {
    const reason = closed();
    if (reason !== null) throw new Error(RUN_TEXTS.codeWriteRefused(reason, String(key)));
  };
  return new Proxy(store, {
    set(target, key, value) {
      check(key);
      return Reflect.set(target, key, value);
    },
    defineProperty(target, key, descriptor) {
      check(key);
      return Reflect.defineProperty(target, key, descriptor);
    },
    deleteProperty(target, key) {
      check(key);
      return Reflect.deleteProperty(target, key);
    },
    setPrototypeOf(target, prototype) {
      check('__proto__');
      return Reflect.setPrototypeOf(target, prototype);
    },
  });
}
