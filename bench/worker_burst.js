'use strict';
// Threads and memory of the program under bursts of page calls from its own
// page, through the real bridge: 2,000 loads of a 1 MB script at once, then
// 3,000 tool calls at once that the server (the fake one, behind a fake npx)
// holds unanswered for a while, and memory 10 s after.
//   node bench/worker_burst.js
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchApp, sleep, waitFor, REPO } = require('../tests/e2e/harness');
const { memoryOf } = require('./host_proc');

const LOADS = 2000;
const SCRIPT_BYTES = 1024 * 1024;
const TOOL_CALLS = 3000;
const HELD_MS = 3000;
const SETTLE_MS = 10000;
const BURST_LIMIT_MS = 600000;

// A fake `npx` first on the PATH that runs the fake server: evaluates wait
// until a "go" answers every one held by then.
function fakeServerEnv() {
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-burst-npx-'));
  const server = path.join(REPO, 'build', 'tests', 'fake_mcp_server');
  fs.writeFileSync(path.join(bin, 'npx'), `#!/bin/sh\nexec '${server}' "$@"\n`, { mode: 0o755 });
  const rules = { browser_evaluate: [{ hold: true }], go: [{ release: true }, { default: true }] };
  return { bin, env: { PATH: `${bin}:${process.env.PATH}`, FAKE_MCP_RULES: JSON.stringify(rules) } };
}

function threadsOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/^Threads:\s+(\d+)/m)[1]);
}

function sample(pid) {
  return { threads: threadsOf(pid), rssKiB: memoryOf(pid).rssKiB };
}

// The highest thread count and RSS of the program while `work` runs, read every 10 ms.
async function peakDuring(pid, work) {
  const peak = { threads: 0, rssKiB: 0 };
  const timer = setInterval(() => {
    const seen = sample(pid);
    peak.threads = Math.max(peak.threads, seen.threads);
    peak.rssKiB = Math.max(peak.rssKiB, seen.rssKiB);
  }, 10);
  try {
    await work();
  } finally {
    clearInterval(timer);
  }
  return peak;
}

const line = (what, { threads, rssKiB }) =>
  console.log(`  ${what.padEnd(40)} threads ${String(threads).padStart(5)}   RSS ${(rssKiB / 1024).toFixed(1).padStart(7)} MiB`);

// Starts `count` calls of one command from the page at once; the page keeps
// only the tally of their answers (window.__burst), never the answers.
async function startBurst(app, name, args, count) {
  await app.evaluate((name, args, count) => {
    const tally = { ok: 0, failed: 0, errors: {} };
    window.__burst = tally;
    for (let i = 0; i < count; i += 1) {
      window.__HOST__.core.invoke(name, args).then(
        () => { tally.ok += 1; },
        (error) => { tally.failed += 1; tally.errors[error] = (tally.errors[error] || 0) + 1; });
    }
  }, name, args, count);
}

const burstTally = (app) => app.evaluate(() => window.__burst);
const answered = (tally) => tally.ok + tally.failed;

async function burstOfLoads(app) {
  const content = 's'.repeat(SCRIPT_BYTES);
  await app.evaluate((content) => window.__HOST__.core.invoke('db_save_script', { name: 'big', content }), content);
  const started = Date.now();
  let tally;
  const peak = await peakDuring(app.pid, async () => {
    await startBurst(app, 'db_load_script', { name: 'big' }, LOADS);
    tally = await waitFor('every load answered', BURST_LIMIT_MS, async () => {
      const now = await burstTally(app);
      return answered(now) === LOADS && now;
    }, 200);
  });
  console.log(`${LOADS} x db_load_script of a 1 MB script, all at once: ${answered(tally)} answered ` +
    `(${tally.ok} ok) in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  line('peak during the burst', peak);
  line('once all were answered', sample(app.pid));
}

// The slowest of several db_list_scripts answers, timed in the page.
async function slowestListMs(app) {
  return app.evaluate(async () => {
    let slowest = 0;
    for (let i = 0; i < 20; i += 1) {
      const begun = performance.now();
      await window.__HOST__.core.invoke('db_list_scripts');
      slowest = Math.max(slowest, performance.now() - begun);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return slowest;
  });
}

async function burstOfToolCalls(app) {
  const evaluate = JSON.stringify({ name: 'browser_evaluate', arguments: { function: '() => document.title' } });
  const go = JSON.stringify({ name: 'go' });
  let listMs;
  let tally;
  const peak = await peakDuring(app.pid, async () => {
    await startBurst(app, 'execute_mcp_command', { command: evaluate }, TOOL_CALLS);
    await sleep(HELD_MS);
    listMs = await slowestListMs(app);
    // Each "go" answers every call the server holds by then; calls still on their way wait for the next.
    tally = await waitFor('every tool call answered', BURST_LIMIT_MS, async () => {
      await app.invoke('execute_mcp_command', { command: go });
      const now = await burstTally(app);
      return answered(now) === TOOL_CALLS && now;
    }, 500);
  });
  console.log(`${TOOL_CALLS} x execute_mcp_command held by the server for ${HELD_MS / 1000} s: ` +
    `${answered(tally)} answered (${tally.ok} ok)`);
  console.log(`  slowest db_list_scripts while they waited: ${listMs.toFixed(1)} ms`);
  line('peak while they waited', peak);
  line('once all were answered', sample(app.pid));
}

(async () => {
  const fake = fakeServerEnv();
  const app = await launchApp({ env: fake.env });
  try {
    await sleep(2000); // let start-up allocations settle
    const started = await app.invoke('start_mcp_server', {
      projectId: '', proxyServer: '', launchArgs: '', windowX: -1, windowY: -1, windowWidth: 0, windowHeight: 0,
      userAgent: '',
    });
    if (!started.ok) throw new Error(`the fake server did not start: ${started.error}`);
    console.log('the program (launcher page, real bridge, fake MCP server); threads and RSS of its own process:');
    const start = sample(app.pid);
    line('at the start', start);
    await burstOfLoads(app);
    await burstOfToolCalls(app);
    await sleep(SETTLE_MS);
    const settled = sample(app.pid);
    line(`${SETTLE_MS / 1000} s after the bursts`, settled);
    console.log(`  memory ${SETTLE_MS / 1000} s after / at the start: ${(settled.rssKiB / start.rssKiB).toFixed(2)} (goal: at most 1.20)`);
    await app.invoke('stop_mcp_server');
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
    fs.rmSync(fake.bin, { recursive: true, force: true });
  }
})().catch((error) => { console.error(error); process.exit(1); });
