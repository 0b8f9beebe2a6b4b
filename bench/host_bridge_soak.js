'use strict';
// Memory of the program and its web processes before and after the bridge
// soak (thousands of large answers, twenty in flight), with each round's time.
//   node bench/host_bridge_soak.js
const { launchApp, sleep } = require('../tests/e2e/harness');
const { soak, ROUNDS } = require('../tests/e2e/bridge_soak');
const { processTree, memoryOf } = require('./host_proc');

const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

function totals(pid) {
  const rows = processTree(pid).map(memoryOf);
  return {
    rss: rows.reduce((sum, row) => sum + row.rssKiB, 0),
    pss: rows.reduce((sum, row) => sum + row.pssKiB, 0),
  };
}

(async () => {
  const app = await launchApp();
  try {
    await sleep(2000);
    const before = totals(app.pid);
    console.log('bridge soak (db_load_script answers, 20 in flight):');
    for (const round of ROUNDS) {
      const started = Date.now();
      const wrong = await soak(app, round);
      const ms = Date.now() - started;
      console.log(`  ${String(round.calls).padStart(5)} x ${String(round.bytes).padStart(7)} bytes: ${ms} ms ` +
        `(${(ms / round.calls).toFixed(2)} ms a call), ${wrong} wrong`);
    }
    await sleep(2000);
    const after = totals(app.pid);
    console.log(`  memory before: RSS ${mib(before.rss)}, PSS ${mib(before.pss)}`);
    console.log(`  memory after:  RSS ${mib(after.rss)}, PSS ${mib(after.pss)}`);
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
})().catch((error) => { console.error(error); process.exit(1); });
