// Turns on shared servers: calls for one server go out one at a time, in the
// order they were asked for. A call still waiting when its signal fires is
// taken out of the line and never sent. One already sent keeps the turn
// until it settles, unless its signal fires first: then the server is told
// to drop it, the turn passes on at once, and whatever it gives later goes
// nowhere, so a call that never settles holds no one up.

import { RunStopped } from './run_control.js';

// send() as a promise, a throw included.
const sent = (send) => new Promise((resolve) => resolve(send()));

export function createServerTurns() {
  // Per server key with a call under way: the calls waiting behind it.
  const lines = new Map();

  // Sends `call` with the turn of `key`; the turn passes on once, when the
  // call settles or is stopped under way, whichever comes first.
  function sendWithTurn(key, call) {
    let passed = false;
    const passOnce = () => {
      if (passed) return;
      passed = true;
      pass(key);
    };
    // The turn passes once the stop has reached every run it stops: a
    // stop-all never sends a call that it is about to stop.
    const stopUnderWay = () => {
      call.cancel?.();
      call.reject(new RunStopped());
      queueMicrotask(passOnce);
    };
    call.signal?.addEventListener('abort', stopUnderWay, { once: true });
    sent(call.send).then(call.resolve, call.reject).finally(() => {
      call.signal?.removeEventListener('abort', stopUnderWay);
      passOnce();
    });
  }

  function pass(key) {
    const call = lines.get(key).shift();
    if (!call) {
      lines.delete(key);
      return;
    }
    call.leave();
    sendWithTurn(key, call);
  }

  // Sends `send()` (a function giving a promise) when the turn of the server
  // `key` comes; a null key is no shared server: sent at once. Settles as
  // the sent call does, or rejects with RunStopped when `signal` fires
  // first: unsent while it waits; once sent, after `cancel()` (which tells
  // the server to drop the call) and with the turn passed on.
  function take(key, send, { signal, cancel } = {}) {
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
      const call = { send, resolve, reject, signal, cancel, leave: () => signal?.removeEventListener('abort', drop) };
      signal?.addEventListener('abort', drop, { once: true });
      waiting.push(call);
      if (!busy) pass(key);
    });
  }

  return { take };
}
