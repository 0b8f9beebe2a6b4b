// Turns on shared servers: calls for one server go out one at a time, in the
// order they were asked for. A call still waiting when its signal fires is
// taken out of the line and never sent; one already sent keeps the turn until
// it settles, whatever it gives.

import { RunStopped } from './run_control.js';

// send() as a promise, a throw included.
const sent = (send) => new Promise((resolve) => resolve(send()));

export function createServerTurns() {
  // Per server key with a call under way: the calls waiting behind it.
  const lines = new Map();

  function pass(key) {
    const call = lines.get(key).shift();
    if (!call) {
      lines.delete(key);
      return;
    }
    call.leave();
    sent(call.send).then(call.resolve, call.reject).finally(() => pass(key));
  }

  // Sends `send()` (a function giving a promise) when the turn of the server
  // `key` comes; a null key is no shared server: sent at once. Settles as
  // the sent call does, or rejects with RunStopped, unsent, when `signal`
  // fires first.
  function take(key, send, signal) {
    if (key === null) return sent(send);
    if (signal?.aborted) return Promise.reject(new RunStopped());
    return new Promise((resolve, reject) => {
      const busy = lines.has(key);
      if (!busy) lines.set(key, []);
      const waiting = lines.get(key);
      const drop = () => {
        waiting.splice(waiting.indexOf(call), 1);
        reject(new RunStopped());
      };
      const call = { send, resolve, reject, leave: () => signal?.removeEventListener('abort', drop) };
      signal?.addEventListener('abort', drop, { once: true });
      waiting.push(call);
      if (!busy) pass(key);
    });
  }

  return { take };
}
