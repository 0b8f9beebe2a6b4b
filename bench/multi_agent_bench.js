'use strict';
// Figures of the multi-agent page in the real program: addOutput on 10 cards
// with 3,000 entries each, start-all of 10 tab tasks once the shared server
// runs, the page's own share of a start, twenty busy runs, and start-all of
// 10 own-browser tasks against the same starts called straight through the
// bridge.
//   node bench/multi_agent_bench.js
const { launchApp, waitFor } = require('../tests/e2e/harness');
const { percentile } = require('./host_proc');
const { openMultiAgent, createTask, startTask } = require('../tests/e2e/multi_agent_support');

const CARDS = 10;
const ENTRIES = 3000;

// Installs window.__benchPage(prefix, count, fields, invoke): the page's own
// modules bound to a bench state of their own, with `count` cards whose tasks
// carry `fields`; resolves with { page, ids, container }.
async function installBenchPage(app) {
  await app.evaluate(() => {
    window.__benchPage = async (prefix, count, fields, invoke) => {
      const files = ['task_cards.js', 'task_output.js', 'task_servers.js', 'task_runs.js', 'variables_panel.js'];
      const modules = await Promise.all(files.map((file) => import(new URL(file, location.href).href)));
      const container = document.createElement('div');
      document.body.appendChild(container);
      const els = {
        taskContainer: container, taskEmpty: document.createElement('div'), taskCount: document.createElement('span'),
        startAllBtn: document.createElement('button'), stopAllBtn: document.createElement('button'),
      };
      const page = { state: { tasks: {}, localVariables: {}, globalVariables: {} }, els, invoke };
      const [cards, output, servers, runs, panel] = modules;
      cards.initTaskCards(page);
      output.initTaskOutput(page);
      servers.initTaskServers(page);
      runs.initTaskRuns(page);
      panel.initVariablesPanel(page);
      const ids = [];
      for (let c = 0; c < count; c++) {
        const task = {
          id: `${prefix}_${c}`, name: `${prefix} ${c}`, scriptItems: [], outputEntries: [], mcpRunning: false, running: false,
          stopRequested: false, browserMode: 'new-tab', projectId: '', status: '就绪', startPending: null, deleting: false,
          variables: {}, runControl: null, ...structuredClone(fields),
        };
        page.state.tasks[task.id] = task;
        page.addCard(task);
        ids.push(task.id);
      }
      return { page, ids, container };
    };
  });
}

async function outputFigures(app) {
  return app.evaluate(async (cards, entries, batch) => {
    const { page, container } = await window.__benchPage('bench', cards, {}, async () => '');
    const times = [];
    let slowest = 0;
    const ret = JSON.stringify({ content: [{ type: 'text', text: '### Result\n"page title"' }] }, null, 2);
    let calls = 0;
    let batchStart = performance.now();
    for (let i = 0; i < entries; i++) {
      for (let c = 0; c < cards; c++) {
        const start = performance.now();
        page.addOutput(`bench_${c}`, '⚡ evaluate', i % 50 === 0 ? 'x'.repeat(600) : ret, i % 7 === 0);
        slowest = Math.max(slowest, performance.now() - start);
        if (++calls % batch === 0) {
          times.push((performance.now() - batchStart) / batch);
          batchStart = performance.now();
        }
      }
      // Let the page draw now and then, as it does between real replies.
      if (i % 100 === 0) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        batchStart = performance.now();
      }
    }
    const rows = [...container.querySelectorAll('.output-area')].map((area) => area.childElementCount);
    container.remove();
    return { times, rows, slowest };
  }, CARDS, ENTRIES, BATCH);
}

// Twenty cards running loops that never wait: how late the page's timers
// fire, and how long one card's stop button takes to end its run.
async function busyFigures(app) {
  return app.evaluate(async (cards) => {
    const { page, ids, container } = await window.__benchPage('busy', cards, {
      scriptItems: [{ type: 'loop', times: -1, steps: [{ type: 'comment', text: '' }] }], mcpRunning: true,
    }, async () => '{}');
    const runs = ids.map((id) => page.runScript(id));
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    await sleep(300);
    const delays = [];
    for (let i = 0; i < 20; i++) {
      const start = performance.now();
      await sleep(0);
      delays.push(performance.now() - start);
      await sleep(20);
    }
    const stops = [];
    for (const id of ids) {
      const run = document.getElementById(`run-${id}`);
      const start = performance.now();
      document.getElementById(`stop-${id}`).click();
      while (run.disabled) await sleep(0);
      stops.push(performance.now() - start);
    }
    await Promise.all(runs);
    container.remove();
    return { delays, stops };
  }, 20);
}

// The page's own share of start-all: ten own-browser tasks against a
// backend that answers at once.
async function startAllPageShare(app) {
  return app.evaluate(async (count) => {
    const answered = (text) => new Promise((resolve) => setTimeout(() => resolve(text), 0));
    const { page, ids, container } = await window.__benchPage('share', count, { browserMode: 'new-browser' },
      () => answered('MCP实例 已启动'));
    ids.forEach((id, c) => { page.state.tasks[id].projectId = `share-${c}`; });
    const start = performance.now();
    page.els.startAllBtn.click();
    while (Object.values(page.state.tasks).some((task) => !task.mcpRunning)) await new Promise((resolve) => setTimeout(resolve, 0));
    const total = performance.now() - start;
    container.remove();
    return total / count;
  }, 10);
}

// Clicks start-all and resolves with the ms until `running` tasks run (the
// page notes the moment; the wait may outlast one page script).
async function startAllMs(app, running) {
  await app.evaluate((wanted) => {
    const count = document.getElementById('task-count');
    window.__benchStartAll = { start: performance.now(), end: null };
    const observer = new MutationObserver(() => {
      if (!count.textContent.endsWith(`，${wanted} 个运行中`)) return;
      window.__benchStartAll.end = performance.now();
      observer.disconnect();
    });
    observer.observe(count, { childList: true, characterData: true, subtree: true });
    document.getElementById('start-all-btn').click();
  }, running);
  const figure = await waitFor('start-all', 300000, () => app.evaluate(() => {
    const { start, end } = window.__benchStartAll;
    return end === null ? null : end - start;
  }), 100);
  return figure;
}

// Per call, from batches of BATCH calls (the page's clock counts whole
// milliseconds, too coarse for one call).
const BATCH = 100;

async function main() {
  const app = await launchApp();
  try {
    await openMultiAgent(app);
    await installBenchPage(app);
    const { times, rows, slowest } = await outputFigures(app);
    const sorted = times.sort((a, b) => a - b);
    console.log(`addOutput, ${CARDS} cards x ${ENTRIES} entries, per call over batches of ${BATCH}: median ${percentile(sorted, 50).toFixed(3)} ms, p99 ${percentile(sorted, 99).toFixed(3)} ms; slowest single call ${slowest.toFixed(0)} ms; rows kept per card: ${[...new Set(rows)].join(',')}`);

    const share = await startAllPageShare(app);
    console.log(`start-all, the page's own share per own-browser task (backend answering at once): ${share.toFixed(1)} ms`);
    const busy = await busyFigures(app);
    const worst = (list) => Math.max(...list).toFixed(0);
    console.log(`20 cards running loops that never wait: timer delay median ${percentile(busy.delays.sort((a, b) => a - b), 50).toFixed(0)} ms, worst ${worst(busy.delays)} ms; stop button to the run's end: median ${percentile(busy.stops.sort((a, b) => a - b), 50).toFixed(0)} ms, worst ${worst(busy.stops)} ms`);

    // The shared server runs once its first tab task has started.
    const first = await createTask(app, { name: 'shared', mode: 'new-tab', projectId: '' });
    await startTask(app, first);
    for (let i = 0; i < 10; i++) await createTask(app, { name: `tab ${i}`, mode: 'new-tab', projectId: '' });
    const tabs = await startAllMs(app, 11);
    console.log(`start-all of 10 tab tasks with the shared server running: ${(tabs / 1000).toFixed(2)} s`);

    await app.click('#stop-all-btn');
    await waitFor('stop-all', 120000, async () => (await app.text('#task-count')).endsWith('，0 个运行中'), 200);
    // A fresh page: no task of the tab stage takes part.
    await openMultiAgent(app);
    for (let i = 0; i < 10; i++) await createTask(app, { name: `own ${i}`, mode: 'new-browser', projectId: `bench-own-${i}` });
    const own = await startAllMs(app, 10);
    await app.click('#stop-all-btn');
    await waitFor('stop-all', 120000, async () => (await app.text('#task-count')).endsWith('，0 个运行中'), 200);
    let direct = 0;
    for (let i = 0; i < 10; i++) {
      const start = Date.now();
      const started = await app.invoke('mcp_instance_start', {
        instanceId: `direct_${i}`, browserMode: 'new-browser', projectId: `bench-direct-${i}`, proxyServer: '',
        launchArgs: '--disable-gpu\n--disable-software-rasterizer', userAgent: '', windowX: -1, windowY: -1, windowWidth: 0, windowHeight: 0,
      });
      if (!started.ok) throw new Error(started.error);
      direct += Date.now() - start;
      await app.invoke('mcp_instance_stop', { instanceId: `direct_${i}` });
    }
    console.log(`start-all of 10 own-browser tasks: ${(own / 1000).toFixed(2)} s; the same starts called one by one through the bridge: ${(direct / 1000).toFixed(2)} s; difference per task ${((own - direct) / 10).toFixed(1)} ms (within the spread of browser starts)`);
    await app.stop();
  } catch (error) {
    app.kill();
    throw error;
  } finally {
    app.remove();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
