'use strict';
// Figures of the single-agent console page, measured in the real program:
// a 2 MB answer to its painted card, "展开" and "预览" of it and the answer to
// scrolls of the preview, memory with 100
// such cards and after clearing them, a burst of cards and history entries,
// and the dialog's live JSON check on 200 KB of text.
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
    // "预览" of each card, in view as a user clicks it.
    const previews = [];
    for (const card of document.querySelectorAll('#output-container .output-entry')) {
      card.scrollIntoView();
      await painted();
      const clicked = performance.now();
      card.querySelector('.output-tab[data-mode="preview"]').click();
      await painted();
      previews.push(performance.now() - clicked);
    }
    // The last preview scrolled through in ten steps: the page's answer to each.
    const view = document.querySelector('#output-container .output-entry:last-child .output-preview-frame').contentWindow;
    const scrolls = [];
    for (let i = 1; i <= 10; i++) {
      view.scrollTo(0, (view.document.body.scrollHeight * i) / 10);
      const start = performance.now();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      scrolls.push(performance.now() - start);
    }
    page.clearOutput();
    const sorted = (list) => list.sort((a, b) => a - b);
    return { times: sorted(times), expand, previews: sorted(previews), scrolls: sorted(scrolls) };
  }, bigResult.toString(), painted.toString());
}

// Samples taken this long after "🗑️" while the page stays idle; between
// them memory is read every POLL_MS to find when it is back near the start.
const IDLE_SAMPLES_S = [1, 10, 30, 60];
const POLL_MS = 250;
const GOAL_SHARE = 1.1;

async function fillCards(app, seed) {
  await app.evaluate(async (bigResultSource, seed) => {
    const bigResult = eval(`(${bigResultSource})`);
    const page = await window.__bench;
    for (let i = 0; i < 100; i++) page.setOutput(`card ${i}`, bigResult(2 * 1024 * 1024, `${seed}${i}`), false);
  }, bigResult.toString(), seed);
}

const clearCards = (app) => app.evaluate(() => document.getElementById('clear-output-btn').click());

// Memory with 100 cards, then idle after "🗑️" as a user would leave it, then
// with 100 new cards. The cleared texts go back when the engine collects its
// old objects, which the page's hint to the host brings on.
async function memoryFigures(app) {
  const settle = async () => {
    await sleep(3000);
    return webProcessMemory(app);
  };
  const start = await settle();
  await fillCards(app, 'a');
  const full = await settle();
  await clearCards(app);
  const clearedAt = Date.now();
  const idle = [];
  let backAfterMs = null;
  for (const seconds of IDLE_SAMPLES_S) {
    while (Date.now() < clearedAt + seconds * 1000) {
      await sleep(Math.min(POLL_MS, clearedAt + seconds * 1000 - Date.now()));
      if (backAfterMs === null && webProcessMemory(app).privateKiB <= start.privateKiB * GOAL_SHARE) backAfterMs = Date.now() - clearedAt;
    }
    idle.push({ seconds, memory: webProcessMemory(app) });
  }
  await fillCards(app, 'b');
  const refilled = await settle();
  await clearCards(app);
  return { start, full, idle, backAfterMs, refilled };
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
    console.log(`  "预览" of a 2 MB answer → painted (${cards.previews.length} cards): median ${percentile(cards.previews, 50).toFixed(1)} ms, `
      + `max ${cards.previews.at(-1).toFixed(1)} ms (goal ≤ 100 ms)`);
    console.log(`  a scroll of that preview → answered (10 steps): median ${percentile(cards.scrolls, 50).toFixed(1)} ms, `
      + `max ${cards.scrolls.at(-1).toFixed(1)} ms`);

    const burst = await burstFigures(app);
    console.log('500 setOutput + history additions in a burst:');
    console.log(`  ${burst.perCall.toFixed(2)} ms per call, ${burst.perCallPainted.toFixed(2)} ms with the paint (goal ≤ 3 ms); ${burst.cards} cards kept`);

    const { check, textArea } = await jsonCheckFigures(app);
    console.log('live JSON check of the command dialog on 200 KB of text (50 keystrokes):');
    console.log(`  check: median ${percentile(check, 50).toFixed(2)} ms, p95 ${percentile(check, 95).toFixed(2)} ms (goal ≤ 16 ms)`);
    console.log(`  the text area's own layout of the new text: median ${percentile(textArea, 50).toFixed(1)} ms`);

    const memory = await memoryFigures(app);
    const row = (label, m) => `  ${label.padEnd(24)} private ${MiB(m.privateKiB).padStart(6)} MiB  RSS ${MiB(m.rssKiB).padStart(6)} MiB`;
    console.log('web process memory, 100 cards of 2 MB (private: what the page\'s process alone holds; RSS adds shared libraries):');
    console.log(row('at start', memory.start));
    console.log(row('with the cards', memory.full));
    for (const { seconds, memory: m } of memory.idle) console.log(row(`after "🗑️", idle ${seconds} s`, m));
    const last = memory.idle.at(-1);
    const share = ((last.memory.privateKiB / memory.start.privateKiB - 1) * 100).toFixed(1);
    console.log(`  after "🗑️": ${share}% against the start after ${last.seconds} s idle (goal within 10%)`);
    const back = memory.backAfterMs === null ? `not within ${last.seconds} s` : `${(memory.backAfterMs / 1000).toFixed(2)} s after "🗑️"`;
    console.log(`  back within 10% of the start: ${back} (read every ${POLL_MS} ms)`);
    console.log(row('100 new cards after it', memory.refilled));
    const grown = MiB(memory.refilled.privateKiB - memory.full.privateKiB);
    console.log(`  the new cards against the first ones: ${grown} MiB (near 0 when the cleared texts were gone before the new cards came)`);
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
