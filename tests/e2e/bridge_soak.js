'use strict';
// Many large answers through the real bridge: scripts of a given size are
// stored, then loaded over and over with a fixed number of calls in flight.
// Used by the soak test and the bridge memory benchmark.

// Stores one script of about `bytes` bytes (ASCII, Chinese and a NUL) and
// loads it `calls` times, `inFlight` at a time. Resolves with the number of
// answers whose content was not the stored text (0 when all were right).
async function soak(app, { bytes, calls, inFlight }) {
  return app.evaluate(async (bytes, calls, inFlight) => {
    const invoke = window.__HOST__.core.invoke;
    const unit = 'step(); // 步骤\n';
    const content = ('\u0000' + unit.repeat(Math.ceil(bytes / unit.length))).slice(0, bytes);
    const name = `soak-${bytes}`;
    await invoke('db_save_script', { name, content });
    let wrong = 0;
    let next = 0;
    const worker = async () => {
      while (next < calls) {
        next += 1;
        const record = JSON.parse(await invoke('db_load_script', { name }));
        if (record.content !== content) wrong += 1;
      }
    };
    await Promise.all(Array.from({ length: inFlight }, worker));
    await invoke('db_delete_script', { name });
    return wrong;
  }, bytes, calls, inFlight);
}

// The soak's three rounds.
const ROUNDS = [
  { bytes: 2 * 1024, calls: 10000, inFlight: 20 },
  { bytes: 100 * 1024, calls: 1000, inFlight: 20 },
  { bytes: 1024 * 1024, calls: 200, inFlight: 20 },
];

module.exports = { soak, ROUNDS };
