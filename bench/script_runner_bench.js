'use strict';
// Figures of the script runner in the real single-agent page:
// - runner overhead: 1,000 setvar and comment steps, per step;
// - a 100-step evaluate script against 100 bare execute_mcp_command calls
//   (server started with PLAYWRIGHT_MCP_TIMEOUT_SETTLE=0; goal ≤ 1.1×), with
//   plain functions and with a reference spliced into each;
// - element search by class on a page of 4,000 elements against one full
//   snapshot plus one evaluate (goal ≤ 3×), with and without the settle time;
// - snapshot filter: keystroke to the updated list on a 4,000-line snapshot
//   (goal ≤ 100 ms);
// - stop with a call or code under way: the stop click to the run button
//   back (goal ≤ 200 ms).
//   node bench/script_runner_bench.js
const { launchApp, waitFor } = require('../tests/e2e/harness');
const { startLocalSite, openConsole } = require('../tests/e2e/console_support');
const { callTool, loadScript } = require('../tests/e2e/runner_support');
const { percentile } = require('./host_proc');

const ms = (value) => `${value.toFixed(1)} ms`;
const median = (list) => percentile([...list].sort((a, b) => a - b), 50);

// 1,000 rows of a span, a link and a button: 4,000 elements; four buttons carry the class searched for.
function bigPage() {
  const rows = Array.from({ length: 1000 }, (_, i) =>
    `<div class="row"><span>Item ${i}</span><a href="#i${i}">link ${i}</a><button${i % 250 === 7 ? ' class="target-btn"' : ''}>Go ${i}</button></div>`);
  return `<!DOCTYPE html><meta charset="utf-8"><title>Big</title><main>${rows.join('')}</main>`;
}

// Runs the loaded script from the page's run button; the time to idle.
function timeRun(app) {
  return app.evaluate(() => new Promise((resolve) => {
    const button = document.getElementById('script-run-btn');
    const start = performance.now();
    const observer = new MutationObserver(() => {
      if (button.textContent === '▶ 运行' && !button.disabled) {
        observer.disconnect();
        resolve(performance.now() - start);
      }
    });
    observer.observe(button, { childList: true, characterData: true, subtree: true, attributes: true });
    button.click();
  }));
}

// Sequential bare calls from the page, each its own tool call; total time.
function timeBareCalls(app, commands) {
  return app.evaluate(async (list) => {
    const { invoke } = window.__HOST__.core;
    const start = performance.now();
    for (const command of list) await invoke('execute_mcp_command', { command });
    return performance.now() - start;
  }, commands);
}

const call = (name, args = {}) => JSON.stringify({ name, arguments: args });
// Evaluate functions, bare or with a reference in a string, spliced through
// the code reader; the script first gives the reference its value, and the
// bare calls send what the script sends (`round`: the round's number). A
// step run again with the values it had is sent as prepared then; with a
// value new in every run it is prepared afresh (its code's reading kept).
// The browser compiles a function text met for the first time, so there the
// bare calls send texts as new (in another letter).
const EVALUATE_FUNCTIONS = {
  bare: { setup: [], typed: (i) => `() => ${i}`, sent: (i) => `() => ${i}` },
  'with a reference': {
    setup: [{ type: 'setvar', varName: 'title', varValue: 'Big', scope: 'task', async: false }],
    typed: (i) => `() => '\${title}' + ${i}`,
    sent: (i) => `() => 'Big' + ${i}`,
  },
  'with a reference, its value new in every run': {
    setup: [{ type: 'js_exec', code: "globalVars.benchRuns = (globalVars.benchRuns ?? 0) + 1; scriptVars.title = `B${String(globalVars.benchRuns).padStart(3, '0')}`;", async: false }],
    typed: (i) => `() => '\${title}' + ${i}`,
    sent: (i, round) => `() => 'C${String(round + 1).padStart(3, '0')}' + ${i}`,
  },
};
const evaluateStep = (fn) => ({ type: 'command', command: call('browser_evaluate', { function: fn }), async: false });

async function overheadFigures(app) {
  const steps = [];
  for (let i = 0; i < 500; i++) {
    steps.push({ type: 'setvar', varName: `v${i % 10}`, varValue: `value \${v${(i + 1) % 10}}`, scope: 'task', async: false });
    steps.push({ type: 'comment', text: `step ${i} \${v${i % 10}}`, async: false });
  }
  await loadScript(app, steps);
  const times = [];
  for (let i = 0; i < 5; i++) times.push(await timeRun(app));
  console.log(`runner overhead, 1,000 setvar/comment steps (output cards and marks drawn): median ${ms(median(times))} per run, ${(median(times) / 1000 * 1000).toFixed(1)} µs per step`);
}

// The server's call times drift as its browser warms up, more than the
// runner's cost, so runs and bare calls take turns (each going first every
// other round) and the figure is the median of the rounds' ratios.
const EVALUATE_ROUNDS = 21;
async function evaluateScriptFigures(app, label) {
  const { setup, typed, sent } = EVALUATE_FUNCTIONS[label];
  const commands = (round) => Array.from({ length: 100 }, (_, i) => call('browser_evaluate', { function: sent(i, round) }));
  await loadScript(app, [...setup, ...Array.from({ length: 100 }, (_, i) => evaluateStep(typed(i)))]);
  await timeBareCalls(app, commands(-1).slice(0, 10));
  const bare = [];
  const script = [];
  for (let i = 0; i < EVALUATE_ROUNDS; i++) {
    if (i % 2) script.push(await timeRun(app));
    bare.push(await timeBareCalls(app, commands(i)));
    if (!(i % 2)) script.push(await timeRun(app));
  }
  const ratio = median(script.map((s, i) => s / bare[i]));
  console.log(`100 evaluate steps (${label}): script ${ms(median(script))}, 100 bare calls ${ms(median(bare))} (medians of ${EVALUATE_ROUNDS} rounds); `
    + `median ratio per round ${ratio.toFixed(2)}× (goal ≤ 1.1×)`);
}

async function searchFigures(app, site, label) {
  await callTool(app, 'browser_navigate', { url: site.url('/big') });
  await loadScript(app, [{ type: 'find_element', filters: { className: 'target-btn', selectIndex: 2 }, varName: 'found', async: false }]);
  const bare = [];
  const search = [];
  for (let i = 0; i < 3; i++) {
    bare.push(await timeBareCalls(app, [call('browser_snapshot'), call('browser_evaluate', { function: '() => document.title' })]));
    search.push(await timeRun(app));
  }
  const status = await app.evaluate(() => document.getElementById('status-text').textContent);
  const found = await app.evaluate(() => [...document.querySelectorAll('#output-container .output-entry:last-child .output-content')]
    .map((box) => box.textContent.split('\n').slice(0, 2).join(' | ')).join(' → '));
  const b = median(bare);
  const s = median(search);
  console.log(`element search by class, 4,000 elements (${label}): search ${ms(s)}, snapshot + evaluate ${ms(b)}: ${(s / b).toFixed(2)}× (goal ≤ 3×) [${status}; ${found}]`);
}

async function filterFigures(app) {
  await app.evaluate(() => document.querySelector('.tree-item[data-command="browser_snapshot"]').scrollIntoView({ block: 'center' }));
  await app.hover('.tree-item[data-command="browser_snapshot"]');
  await waitFor('the snapshot submenu', 3000, () => app.evaluate(() => !!document.querySelector('.submenu-item[data-sub="snapshot_filter_combo"]')));
  await app.click('.submenu-item[data-sub="snapshot_filter_combo"]');
  await app.click('#snapshot-filter-scan');
  await waitFor('the scan', 60000, () => app.evaluate(() => !!document.querySelector('#snapshot-filter-results .sf-count')), 100);
  const figures = await app.evaluate(async () => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const field = document.getElementById('snapshot-filter-text');
    const results = document.getElementById('snapshot-filter-results');
    // Keystrokes that keep every element, none, a tenth, a few, one; each
    // after the one before it.
    const typed = ['', 'zzz', 'go 1', 'link 12', 'go 999', '', 'go 1'];
    const rows = {};
    const kept = {};
    for (let round = 0; round < 5; round++) {
      for (let i = 0; i < typed.length; i++) {
        const label = `"${typed[i]}" after "${typed[(i + typed.length - 1) % typed.length]}"`;
        await painted();
        const start = performance.now();
        field.value = typed[i];
        field.dispatchEvent(new Event('input'));
        void results.offsetHeight;
        await painted();
        (rows[label] ??= []).push(performance.now() - start);
        kept[label] = `${/找到 (\d+)/.exec(results.querySelector('.sf-count')?.textContent ?? '')?.[1] ?? 0} kept, `
          + `${results.querySelectorAll('.snapshot-filter-item').length} cards drawn`;
      }
    }
    document.getElementById('snapshot-filter-close').click();
    return { rows, kept };
  });
  for (const [text, times] of Object.entries(figures.rows)) {
    console.log(`snapshot filter keystroke to painted list, ${text} (${figures.kept[text]}): median ${ms(median(times))}, max ${ms(Math.max(...times))} (goal ≤ 100 ms)`);
  }
}

// Clicks run, and stop once the run's step has been under way `underWayMs`:
// the time from the stop click to the run button back to "▶ 运行".
function timeStop(underWayMs) {
  return new Promise((resolve) => {
    const button = document.getElementById('script-run-btn');
    button.click();
    setTimeout(() => {
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (button.textContent === '▶ 运行' && !button.disabled) {
          observer.disconnect();
          resolve(performance.now() - start);
        }
      });
      observer.observe(button, { childList: true, characterData: true, subtree: true, attributes: true });
      button.click();
    }, underWayMs);
  });
}

async function stopFigures(app) {
  const cases = [
    ['a 40 s evaluate', call('browser_evaluate', { function: '() => new Promise((resolve) => setTimeout(resolve, 40000))' })],
    ['js_exec awaiting a promise that never settles', null],
  ];
  for (const [label, command] of cases) {
    const step = command ? { type: 'command', command, async: false } : { type: 'js_exec', code: 'await new Promise(() => {});', async: false };
    await loadScript(app, [step]);
    const times = [];
    for (let i = 0; i < 5; i++) times.push(await app.evaluate(timeStop, 500));
    console.log(`stop with ${label} under way → run button back: median ${ms(median(times))}, max ${ms(Math.max(...times))} (goal ≤ 200 ms)`);
  }
}

async function withApp(env, site, fn) {
  const app = await launchApp({ env });
  try {
    await openConsole(app);
    await fn(app, site);
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
}

(async () => {
  const site = await startLocalSite({ '/big': bigPage() });
  try {
    await withApp({ PLAYWRIGHT_MCP_TIMEOUT_SETTLE: '0' }, site, async (app) => {
      await callTool(app, 'browser_navigate', { url: site.url('/big') });
      await overheadFigures(app);
      for (const label of Object.keys(EVALUATE_FUNCTIONS)) await evaluateScriptFigures(app, label);
      await searchFigures(app, site, 'settle 0');
      const lines = (await callTool(app, 'browser_snapshot')).split('\\n').length;
      console.log(`(the page's snapshot has ${lines} lines)`);
      await filterFigures(app);
    });
    await withApp({}, site, async (app) => {
      await searchFigures(app, site, 'default settle');
      await stopFigures(app);
    });
  } finally {
    await site.close();
  }
})().catch((error) => { console.error(error); process.exit(1); });
