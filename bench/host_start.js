'use strict';
// Start-up figure: program start to the launcher's DOMContentLoaded, against a
// bare WebKitGTK window showing the same page. Both are timed from the
// process's own start time to DOMContentLoaded as the page's clock saw it.
//   node bench/host_start.js [runs]
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchApp, REPO } = require('../tests/e2e/harness');
const { processStartEpochMs } = require('./host_proc');

const RUNS = Number(process.argv[2] || 5);
const BARE_VIEW = process.env.QV_BARE_VIEW || path.join(REPO, 'build', 'src', 'host', 'host_bare_view');

async function programRun() {
  const app = await launchApp();
  try {
    const started = processStartEpochMs(app.pid);
    const loaded = await app.evaluate(() =>
      performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventStart);
    return loaded - started;
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
}

function bareRun() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-bare-'));
  return new Promise((resolve, reject) => {
    const child = spawn(BARE_VIEW, [path.join(REPO, 'dist', 'index.html')], {
      env: { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache') },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const started = new Promise((r) => child.once('spawn', () => r(processStartEpochMs(child.pid))));
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
    child.on('exit', async () => {
      clearTimeout(timer);
      fs.rmSync(home, { recursive: true, force: true });
      const match = out.match(/dom_content_loaded_epoch_ms ([\d.]+)/);
      if (!match) return reject(new Error(`bare view reported nothing: ${out}`));
      resolve(Number(match[1]) - (await started));
    });
  });
}

function summary(label, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`${label}: median ${median.toFixed(0)} ms, min ${sorted[0].toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms (${values.length} runs)`);
}

(async () => {
  const program = [];
  const bare = [];
  for (let i = 0; i < RUNS; i++) {
    program.push(await programRun());
    bare.push(await bareRun());
  }
  console.log('start to launcher DOMContentLoaded (process start time has 10 ms resolution)');
  summary('  quorvatellix (under WebDriver)', program);
  summary('  bare WebKitGTK window        ', bare);
})().catch((error) => { console.error(error); process.exit(1); });
