'use strict';
// Figures of the multi-agent page in the real program: addOutput on 10 cards
// with 3,000 entries each, start-all of 10 tab tasks once the shared server
// runs (with where its time goes: the page, the bridge, the backend command
// and the server's own time for the calls), the page's own share of a start,
// twenty busy runs, the refusal of a script nested too deep, and start-all
// of 10 own-browser tasks against the same starts called straight through
// the bridge.
//   node bench/multi_agent_bench.js
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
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
// fire, the longest frame, and how long one card's stop button takes to end
// its run.
async function busyFigures(app) {
  return app.evaluate(async (cards) => {
    const { page, ids, container } = await window.__benchPage('busy', cards, {
      scriptItems: [{ type: 'loop', times: -1, steps: [{ type: 'comment', text: '' }] }], mcpRunning: true,
    }, async () => '{}');
    const runs = ids.map((id) => page.runScript(id));
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    await sleep(300);
    let frames = 0;
    let longestFrame = 0;
    let measuring = true;
    const frame = (last) => requestAnimationFrame((now) => {
      frames++;
      longestFrame = Math.max(longestFrame, now - last);
      if (measuring) frame(now);
    });
    frame(performance.now());
    const delays = [];
    for (let i = 0; i < 100; i++) {
      const start = performance.now();
      await sleep(0);
      delays.push(performance.now() - start);
      await sleep(20);
    }
    measuring = false;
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
    return { delays, stops, frames, longestFrame };
  }, 20);
}

// A stored script nested 10,000 deep, `rounds` times: ms from the create
// dialog's OK to the refusal on the new card, and from the JSON editor's
// apply to its refusal; and how late the page's next timer fires after each.
async function deepScriptFigures(app, rounds) {
  const deep = (loops) => `${'[{"type":"loop","steps":'.repeat(loops)}[]${'}]'.repeat(loops)}`;
  const saved = await app.invoke('db_save_script', { name: 'bench-deep', content: deep(10000) });
  if (!saved.ok) throw new Error(saved.error);
  return app.evaluate(async (count, text) => {
    const turn = () => new Promise((resolve) => setTimeout(resolve, 0));
    const timerDelay = async () => {
      const start = performance.now();
      await turn();
      return performance.now() - start;
    };
    // Creates a task from the dialog; resolves with its card once `shown(card)`.
    const create = async (script, shown) => {
      document.getElementById('create-task-btn').click();
      while (!document.getElementById('new-ok')) await turn();
      const select = document.getElementById('new-script');
      select.value = script;
      select.dispatchEvent(new Event('change'));
      document.getElementById('new-autostart').checked = false;
      const before = document.querySelectorAll('.task-card').length;
      const start = performance.now();
      document.getElementById('new-ok').click();
      let card = null;
      while (!(card = document.querySelectorAll('.task-card')[before]) || !shown(card)) await turn();
      return { card, ms: performance.now() - start };
    };
    const alert = window.alert;
    const refusals = [];
    window.alert = (message) => refusals.push(message);
    const figures = { created: [], createdDelay: [], edited: [], editedDelay: [] };
    try {
      for (let i = 0; i < count; i++) {
        const refused = await create('bench-deep', (card) => card.querySelector('.output-entry'));
        figures.created.push(refused.ms);
        figures.createdDelay.push(await timerDelay());
        const free = await create('', () => true);
        free.card.querySelector('[id^="edit-script-"]').click();
        document.getElementById('edit-textarea').value = text;
        const start = performance.now();
        document.getElementById('edit-apply').click();
        while (refusals.length <= i) await turn();
        figures.edited.push(performance.now() - start);
        figures.editedDelay.push(await timerDelay());
        document.getElementById('edit-cancel').click();
      }
    } finally {
      window.alert = alert;
    }
    return figures;
  }, rounds, deep(10000));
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

// Start-all of `count` tab tasks on a bench page whose backend calls go
// through the bridge and are timed there: the page's own time is what the
// calls leave of the whole. Also the bridge's round trip with a command that
// answers at once. Times in ms.
async function timedTabStartAll(app, count) {
  return app.evaluate(async (n) => {
    const { invoke } = window.__HOST__.core;
    const calls = [];
    const timed = async (command, args) => {
      const start = performance.now();
      try {
        return await invoke(command, args);
      } finally {
        if (command === 'mcp_instance_start') calls.push(performance.now() - start);
      }
    };
    const { page, ids, container } = await window.__benchPage('timed', n, {}, timed);
    const start = performance.now();
    page.els.startAllBtn.click();
    while (calls.length < n || ids.some((id) => !page.state.tasks[id].mcpRunning)) await new Promise((resolve) => setTimeout(resolve, 0));
    const total = performance.now() - start;
    for (const id of ids) await invoke('mcp_instance_stop', { instanceId: id });
    container.remove();
    const trips = [];
    for (let i = 0; i < 20; i++) {
      const tripStart = performance.now();
      await invoke('mcp_server_status', {});
      trips.push(performance.now() - tripStart);
    }
    return { total, calls, trips };
  }, count);
}

// The server's own time for a tab start's two calls (a new tab, then the tab
// list), from a JSON-RPC client of our own on a server started as the
// program starts its servers, with one tab open as in the program's stage.
async function serverTabCalls(count) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-bench-mcp-'));
  const config = path.join(dir, 'mcp-config.json');
  fs.writeFileSync(config, JSON.stringify({ browser: { launchOptions: { args: [
    '--disable-web-security', '--disable-site-isolation-trials', '--disable-features=IsolateOrigins',
    '--disable-features=BlockInsecurePrivateNetworkRequests',
  ] } } }));
  const args = [path.join(__dirname, '..', 'node_modules', '@playwright', 'mcp', 'cli.js'),
    '--user-data-dir', path.join(dir, 'profile'), '--config', config];
  if (fs.existsSync('/usr/bin/chromium') && !fs.existsSync('/opt/google/chrome/chrome')) args.push('--executable-path', '/usr/bin/chromium');
  if (process.getuid() === 0) args.push('--no-sandbox');
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'ignore'], detached: true });
  const waiting = new Map();
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    waiting.get(message.id)?.(message);
  });
  let next = 1;
  const request = (method, params) => new Promise((resolve, reject) => {
    const id = next++;
    const timer = setTimeout(() => reject(new Error(`${method}: no reply within 60 s`)), 60000);
    waiting.set(id, (message) => {
      clearTimeout(timer);
      waiting.delete(id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    });
    child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`);
  });
  const tabs = async (action) => {
    const start = performance.now();
    await request('tools/call', { name: 'browser_tabs', arguments: action === 'new' ? { action, url: 'about:blank' } : { action } });
    return performance.now() - start;
  };
  try {
    await request('initialize', { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
    child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' })}\n`);
    await tabs('new');
    const create = [];
    const list = [];
    for (let i = 0; i < count; i++) {
      create.push(await tabs('new'));
      list.push(await tabs('list'));
    }
    return { create, list };
  } finally {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const sum = (list) => list.reduce((total, value) => total + value, 0);
const median = (list) => percentile([...list].sort((a, b) => a - b), 50);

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
    console.log(`20 cards running loops that never wait: timer delay median ${percentile(busy.delays.sort((a, b) => a - b), 50).toFixed(0)} ms, worst ${worst(busy.delays)} ms; longest of ${busy.frames} frames ${busy.longestFrame.toFixed(0)} ms; stop button to the run's end: median ${percentile(busy.stops.sort((a, b) => a - b), 50).toFixed(0)} ms, worst ${worst(busy.stops)} ms`);
    const deep = await deepScriptFigures(app, 5);
    console.log(`a script nested 10,000 deep, refused: at creation median ${median(deep.created).toFixed(0)} ms, worst ${worst(deep.created)} ms (next timer ${worst(deep.createdDelay)} ms late at worst); in the JSON editor median ${median(deep.edited).toFixed(0)} ms, worst ${worst(deep.edited)} ms (next timer ${worst(deep.editedDelay)} ms late at worst)`);

    // The shared server runs once its first tab task has started.
    const first = await createTask(app, { name: 'shared', mode: 'new-tab', projectId: '' });
    await startTask(app, first);
    for (let i = 0; i < 10; i++) await createTask(app, { name: `tab ${i}`, mode: 'new-tab', projectId: '' });
    const tabs = await startAllMs(app, 11);
    console.log(`start-all of 10 tab tasks with the shared server running: ${(tabs / 1000).toFixed(2)} s`);

    await app.click('#stop-all-btn');
    await waitFor('stop-all', 120000, async () => (await app.text('#task-count')).endsWith('，0 个运行中'), 200);
    // Where a tab start's time goes.
    const timed = await timedTabStartAll(app, 10);
    const server = await serverTabCalls(10);
    console.log(`  per tab start: the server's own time for its two calls ${median(server.create).toFixed(0)} ms (new tab) + ${median(server.list).toFixed(0)} ms (tab list); the start through the bridge ${median(timed.calls).toFixed(0)} ms (the bridge's round trip ${median(timed.trips).toFixed(1)} ms); the page ${((timed.total - sum(timed.calls)) / 10).toFixed(1)} ms`);
    console.log(`  10 tab starts: the server's calls alone ${((sum(server.create) + sum(server.list)) / 1000).toFixed(2)} s; through the bridge ${(sum(timed.calls) / 1000).toFixed(2)} s; start-all around them ${(timed.total / 1000).toFixed(2)} s`);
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
