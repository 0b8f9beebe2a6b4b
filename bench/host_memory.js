'use strict';
// Memory with the launcher shown: the program and its web processes.
//   node bench/host_memory.js
const { launchApp, sleep } = require('../tests/e2e/harness');
const { processTree, memoryOf } = require('./host_proc');

(async () => {
  const app = await launchApp();
  try {
    await sleep(2000); // let start-up allocations settle
    const rows = processTree(app.pid).map(memoryOf);
    const mib = (kib) => (kib / 1024).toFixed(1);
    console.log('memory with the launcher shown (RSS counts shared pages in each process; PSS shares them out):');
    for (const row of rows) console.log(`  ${row.name.padEnd(16)} pid ${String(row.pid).padEnd(8)} RSS ${mib(row.rssKiB).padStart(7)} MiB  PSS ${mib(row.pssKiB).padStart(7)} MiB`);
    const sum = (key) => rows.reduce((total, row) => total + row[key], 0);
    console.log(`  total            ${rows.length} processes RSS ${mib(sum('rssKiB')).padStart(7)} MiB  PSS ${mib(sum('pssKiB')).padStart(7)} MiB`);
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
})().catch((error) => { console.error(error); process.exit(1); });
