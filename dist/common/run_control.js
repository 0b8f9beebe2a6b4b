// The stop of a run: a control that tells the run to stop, pauses that end
// on it, and a guard that lets the run leave a call or code still under way
// the moment the stop comes. What such a call answers later is dropped.

// Timers hold at most this many milliseconds; a longer delay fires at once.
export const MAX_TIMER_MS = 2 ** 31 - 1;

// The clock of pauses and of the time they took; tests hand in their own.
export const SYSTEM_CLOCK = Object.freeze({
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (timer) => clearTimeout(timer),
});

// What a guarded wait rejects with when its run is told to stop.
export class RunStopped extends Error {
  constructor() {
    super('脚本已停止');
    this.name = 'RunStopped';
  }
}

export function createRunControl() {
  const controller = new AbortController();
  return {
    get stopRequested() {
      return controller.signal.aborted;
    },
    signal: controller.signal,
    stop: () => controller.abort(),
  };
}

// Pauses `ms` milliseconds, or until the signal. Resolves true when the whole
// time went by, false when the signal cut it short. A pause longer than a
// timer holds is waited in parts, each up to the time still left.
export function abortableSleep(ms, signal, clock = SYSTEM_CLOCK) {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve(!(ms > 0));
    if (!(ms > 0)) return resolve(true);
    const deadline = clock.now() + ms;
    let timer;
    const finish = (whole) => {
      clock.clearTimeout(timer);
      signal?.removeEventListener('abort', cut);
      resolve(whole);
    };
    const cut = () => finish(false);
    const next = () => {
      const left = deadline - clock.now();
      if (left <= 0) finish(true);
      else timer = clock.setTimeout(next, Math.min(left, MAX_TIMER_MS));
    };
    signal?.addEventListener('abort', cut, { once: true });
    next();
  });
}

// `work` (a promise or a value) until the signal: it settles as `work` does,
// or rejects with RunStopped as soon as the signal comes, and then whatever
// `work` gives later goes nowhere.
export function untilStopped(work, signal) {
  const settled = Promise.resolve(work);
  if (!signal) return settled;
  if (signal.aborted) {
    settled.catch(() => {});
    return Promise.reject(new RunStopped());
  }
  return new Promise((resolve, reject) => {
    const stop = () => reject(new RunStopped());
    signal.addEventListener('abort', stop, { once: true });
    settled.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}
