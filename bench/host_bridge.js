'use strict';
// Bridge round trip: 1,000 sequential `greet` calls from the launcher page.
//   node bench/host_bridge.js [calls]
const { launchApp } = require('../tests/e2e/harness');
const { percentile } = require('./host_proc');

const CALLS = Number(process.argv[2] || 1000);

(async () => {
  const app = await launchApp();
  try {
    const times = await app.evaluate(async (calls) => {
      const invoke = window.__HOST__.core.invoke;
      for (let i = 0; i < 100; i++) await invoke('greet', { name: 'warm' });
      const out = [];
      for (let i = 0; i < calls; i++) {
        const t0 = performance.now();
        await invoke('greet', { name: `n${i}` });
        out.push(performance.now() - t0);
      }
      return out;
    }, CALLS);
    const sorted = [...times].sort((a, b) => a - b);
    const total = times.reduce((a, b) => a + b, 0);
    console.log(`bridge round trip, ${CALLS} sequential greet calls: median ${percentile(sorted, 50).toFixed(3)} ms, ` +
      `p99 ${percentile(sorted, 99).toFixed(3)} ms, max ${sorted.at(-1).toFixed(3)} ms, total ${total.toFixed(0)} ms`);
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
})().catch((error) => { console.error(error); process.exit(1); });
