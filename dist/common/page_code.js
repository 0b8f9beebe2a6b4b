// Runs the code of a js_exec step in the page itself: the body of an
// asynchronous function that receives the three variable stores and the
// backend bridge. The stores go in as arguments, so runs of several tasks at
// once never share page-wide names.

const AsyncFunction = (async () => {}).constructor;

// A runner for js_exec code: (code, stores) → the code's completion (its
// return value); a syntax error, a throw or a rejection rejects.
export function createCodeRunner({ invoke, agentRun } = {}) {
  return async (code, stores) => {
    const body = new AsyncFunction('scriptVars', 'localVars', 'globalVars', 'invoke', 'agent_run', String(code));
    return body(stores.task, stores.local, stores.global, invoke, agentRun);
  };
}
