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
import { createStoreGuard, withoutViews } from './store_guard.js';

const AsyncFunction = (async () => {}).constructor;
const STILL_OPEN = () => null;

// A runner for js_exec code: (code, stores, closed, ended) → the code's
// completion (its return value); a syntax error, a throw or a rejection
// rejects. `ended`: an AbortSignal that fires when the run, trial or dialog
// is over.
export function createCodeRunner({ invoke, agentRun } = {}) {
  cloneThroughViews();
  return async (code, stores, closed = STILL_OPEN, ended = null) => {
    const body = new AsyncFunction('scriptVars', 'localVars', 'globalVars', 'invoke', 'agent_run', String(code));
    const guard = createStoreGuard(closed);
    ended?.addEventListener('abort', guard.end, { once: true });
    return body(
      guard.guard(stores.task), guard.guard(stores.local), guard.guard(stores.global),
      guardedCall(invoke, closed, ended), guardedCall(agentRun, closed, ended),
    ).then(guard.handedBack);
  };
}

// The bridge's way: a refused call rejects with a text.
// A call still waiting for its turn when the code's run ends is dropped: the
// page's invoke takes the end's signal (the bridge itself takes two arguments).
function guardedCall(call, closed, ended) {
  if (typeof call !== 'function') return call;
  const options = ended ? { signal: ended } : undefined;
  return (command, args) => {
    const reason = closed();
    if (reason !== null) return Promise.reject(RUN_TEXTS.codeCallRefused(reason, String(command)));
    return call(command, args, options);
  };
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

