'use strict';
// Figures of the single-agent console page, measured in the real program:
// a 2 MB answer to its painted card, memory with 100 such cards and after
// clearing them, a burst of cards and history entries, and the dialog's live
// JSON check on 200 KB of text.
//   node bench/console_page_bench.js
const { launchApp, sleep } = require('../tests/e2e/harness');
const { processTree, memoryOf, percentile } = require('./host_proc');
const { openConsole } = require('../tests/e2e/console_support');

const MiB = (kib) => (kib / 1024).toFixed(1);

function webProcessMemory(app) {
  const pid = processTree(app.pid).find((p) => memoryOf(p).name.startsWith('WebKitWebProc'));
  return memoryOf(pid);
}

// Binds the page's own output log and histories to its real elements.
function bindBench() {
  window.__bench = (async () => {
    const { initOutputLog } = await import(new URL('output_log.js', location.href).href);
    const { initHistories } = await import(new URL('histories.js', location.href).href);
    const ids = ['output-container', 'status-text', 'history-list', 'url-input', 'url-history-dropdown'];
    const els = Object.fromEntries(ids.map((id) => [id.replace(/-([a-z])/g, (_, c) => c.toUpperCase()), document.getElementById(id)]));
    els.outputColumn = document.querySelector('.right-sidebar');
    const page = { state: { autoScrollEnabled: true, commandHistory: [], urlHistory: [] }, els };
    initOutputLog(page);
    initHistories(page, localStorage);
    return page;
  })();
  return window.__bench.then(() => true);
}

const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

// A tool result of about `bytes` characters, as the backend writes it.
function bigResult(bytes, seed) {
  const text = `### Result\n"${seed}${'x'.repeat(bytes)}"`;
  return JSON.stringify({ content: [{ type: 'text', text }] }, null, 2);
}

async function cardFigures(app) {
  return app.evaluate(async (bigResultSource, paintedSource) => {
    const bigResult = eval(`(${bigResultSource})`);
    const painted = eval(`(${paintedSource})`);
    const page = await window.__bench;
    const times = [];
    for (let i = 0; i < 10; i++) {
      const text = bigResult(2 * 1024 * 1024, i);
      await painted();
      const start = performance.now();
      page.setOutput('{"name":"browser_evaluate","arguments":{}}', text, false);
      await painted();
      times.push(performance.now() - start);
    }
    const button = document.querySelector('#output-container .output-entry:last-child .expand-btn');
    const start = performance.now();
    button.click();
    await painted();
    const expand = performance.now() - start;
    page.clearOutput();
    return { times: times.sort((a, b) => a - b), expand };
  }, bigResult.toString(), painted.toString());
}

async function memoryFigures(app) {
  const settle = async () => {
    await sleep(3000);
    return webProcessMemory(app);
  };
  const start = await settle();
  await app.evaluate(async (bigResultSource) => {
    const bigResult = eval(`(${bigResultSource})`);
    const page = await window.__bench;
    for (let i = 0; i < 100; i++) page.setOutput(`card ${i}`, bigResult(2 * 1024 * 1024, i), false);
  }, bigResult.toString());
  const full = await settle();
  await app.evaluate(() => document.getElementById('clear-output-btn').click());
  const cleared = await settle();
  // The cards' texts go back once the collector has run; a page that stays
  // idle may wait long for it, so short-lived garbage brings it on.
  await app.evaluate(() => {
    for (let i = 0; i < 200; i++) new Array(100000).fill(i);
  });
  const collected = await settle();
  // The engine's own figure: the same amount held as plain strings, dropped.
  await app.evaluate((bigResultSource) => {
    const bigResult = eval(`(${bigResultSource})`);
    window.__held = Array.from({ length: 100 }, (_, i) => bigResult(2 * 1024 * 1024, `s${i}`));
  }, bigResult.toString());
  const held = await settle();
  await app.evaluate(() => {
    window.__held = null;
    for (let i = 0; i < 200; i++) new Array(100000).fill(i);
  });
  const dropped = await settle();
  return { start, full, cleared, collected, held, dropped };
}

async function burstFigures(app) {
  return app.evaluate(async () => {
    const page = await window.__bench;
    localStorage.removeItem('commandHistory');
    const start = performance.now();
    for (let i = 0; i < 500; i++) {
      const command = `{"name":"browser_evaluate","arguments":{"function":"() => ${i}"}}`;
      page.setOutput(command, `{"content":[{"type":"text","text":"### Result\\n${i}"}]}`, false);
      page.addToHistory(command);
    }
    const calls = performance.now() - start;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const total = performance.now() - start;
    const cards = document.querySelectorAll('#output-container .output-entry').length;
    page.clearOutput();
    return { perCall: calls / 500, perCallPainted: total / 500, cards };
  });
}

async function jsonCheckFigures(app) {
  await app.evaluate(() => document.querySelector('.tree-item[data-command="browser_evaluate"]').click());
  return app.evaluate(() => {
    const input = document.getElementById('cmd-dialog-input');
    const info = document.getElementById('cmd-dialog-info');
    const body = 'x'.repeat(200 * 1024);
    const check = [];
    const textArea = [];
    for (let i = 0; i < 50; i++) {
      // A keystroke: the text area takes the new text and lays it out (the
      // web view's own cost), then the check runs and its lines are laid out.
      let start = performance.now();
      input.value = `{"name":"browser_evaluate","arguments":{"function":"() => '${body}${i}'"}}`;
      void info.offsetHeight;
      textArea.push(performance.now() - start);
      start = performance.now();
      input.dispatchEvent(new Event('input'));
      void info.offsetHeight;
      check.push(performance.now() - start);
    }
    document.getElementById('cmd-dialog-close').click();
    const sorted = (list) => list.sort((a, b) => a - b);
    return { check: sorted(check), textArea: sorted(textArea) };
  });
}

(async () => {
  const app = await launchApp();
  try {
    await openConsole(app, { waitForServer: false });
    await app.evaluate(bindBench);

    const cards = await cardFigures(app);
    console.log('2 MB answer → painted card (10 runs):');
    console.log(`  median ${percentile(cards.times, 50).toFixed(1)} ms, max ${cards.times.at(-1).toFixed(1)} ms (goal ≤ 50 ms)`);
    console.log(`  "展开" of the full 2 MB text → painted: ${cards.expand.toFixed(1)} ms`);

    const burst = await burstFigures(app);
    console.log('500 setOutput + history additions in a burst:');
    console.log(`  ${burst.perCall.toFixed(2)} ms per call, ${burst.perCallPainted.toFixed(2)} ms with the paint (goal ≤ 3 ms); ${burst.cards} cards kept`);

    const { check, textArea } = await jsonCheckFigures(app);
    console.log('live JSON check of the command dialog on 200 KB of text (50 keystrokes):');
    console.log(`  check: median ${percentile(check, 50).toFixed(2)} ms, p95 ${percentile(check, 95).toFixed(2)} ms (goal ≤ 16 ms)`);
    console.log(`  the text area's own layout of the new text: median ${percentile(textArea, 50).toFixed(1)} ms`);

    const memory = await memoryFigures(app);
    const row = (label, m) => `  ${label.padEnd(22)} RSS ${MiB(m.rssKiB).padStart(7)} MiB  PSS ${MiB(m.pssKiB).padStart(7)} MiB`;
    console.log('web process memory, 100 cards of 2 MB:');
    console.log(row('at start', memory.start));
    console.log(row('with the cards', memory.full));
    console.log(row('after "🗑️"', memory.cleared));
    console.log(row('after a collection', memory.collected));
    const share = ((memory.collected.pssKiB / memory.start.pssKiB - 1) * 100).toFixed(1);
    console.log(`  after clearing: ${share}% against the start (goal within 10%)`);
    console.log('the same texts as plain page strings, for comparison (the engine keeps freed memory):');
    console.log(row('held', memory.held));
    console.log(row('dropped, collected', memory.dropped));
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
