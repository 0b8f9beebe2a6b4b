'use strict';
// Bridge round trip: 1,000 sequential `greet` calls from the launcher page.
// The page clock is coarse (WebKit rounds it to 1 ms), so besides each call
// the figures also time batches of ten calls, which resolve a tenth of that.
//   node bench/host_bridge.js [calls]
const { launchApp } = require('../tests/e2e/harness');
const { percentile } = require('./host_proc');

const CALLS = Number(process.argv[2] || 1000);
const BATCH = 10;

(async () => {
  const app = await launchApp();
  try {
    const run = await app.evaluate(async (calls, batch) => {
      const invoke = window.__HOST__.core.invoke;
      for (let i = 0; i < 100; i++) await invoke('greet', { name: 'warm' });
      let resolution = Infinity;
      for (let i = 0, last = performance.now(); i < 100000 && resolution === Infinity; i++) {
        const now = performance.now();
        if (now !== last) resolution = now - last;
      }
      const single = [];
      const batches = [];
      const started = performance.now();
      for (let i = 0; i < calls; i += batch) {
        const batchStart = performance.now();
        for (let j = i; j < Math.min(calls, i + batch); j++) {
          const t0 = performance.now();
          await invoke('greet', { name: `n${j}` });
          single.push(performance.now() - t0);
        }
        batches.push((performance.now() - batchStart) / batch);
      }
      return { resolution, single, batches, total: performance.now() - started };
    }, CALLS, BATCH);
    const sorted = (values) => [...values].sort((a, b) => a - b);
    const single = sorted(run.single);
    const batches = sorted(run.batches);
    const ms = (value) => `${value.toFixed(3)} ms`;
    console.log(`bridge round trip, ${CALLS} sequential greet calls (page clock step ${ms(run.resolution)}):`);
    console.log(`  per call:             median ${ms(percentile(single, 50))}, p99 ${ms(percentile(single, 99))}, max ${ms(single.at(-1))}`);
    console.log(`  per call, ${BATCH}-call batches: median ${ms(percentile(batches, 50))}, p99 ${ms(percentile(batches, 99))}`);
    console.log(`  mean ${ms(run.total / CALLS)} (total ${run.total.toFixed(0)} ms)`);
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
})().catch((error) => { console.error(error); process.exit(1); });
