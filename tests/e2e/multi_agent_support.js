'use strict';
// Helpers for tests of the multi-agent page: opening it, creating tasks
// through its dialog, reading cards, and finding processes of a program copy.
const fs = require('node:fs');
const { waitFor } = require('./harness');

const MULTI_PAGE = 'agent_ex/index.html';
const START_MS = 90000;

async function openMultiAgent(app) {
  await app.navigate(MULTI_PAGE);
  await app.waitForPage(MULTI_PAGE);
  await waitFor('the page to bind', 10000, () => app.evaluate(() => document.getElementById('task-count').textContent !== ''));
}

async function saveScript(app, name, steps) {
  const saved = await app.invoke('db_save_script', { name, content: JSON.stringify(steps, null, 2) });
  if (!saved.ok) throw new Error(`saving ${name}: ${saved.error}`);
}

async function cardIds(app) {
  return app.evaluate(() => [...document.querySelectorAll('.task-card')].map((card) => card.id.slice('task-'.length)));
}

// Creates a task through the create dialog; resolves with its id.
async function createTask(app, { name, script = '', mode = 'new-browser', projectId, autostart = false } = {}) {
  const before = await cardIds(app);
  await app.click('#create-task-btn');
  await waitFor('the create dialog', 10000, () => app.evaluate(() => !!document.getElementById('new-ok')));
  await app.evaluate((options) => {
    const set = (id, value) => { if (value !== undefined) document.getElementById(id).value = value; };
    set('new-name', options.name);
    set('new-project-id', options.projectId);
    const select = document.getElementById('new-script');
    select.value = options.script;
    select.dispatchEvent(new Event('change'));
    document.querySelector(`.browser-mode-option[data-mode="${options.mode}"]:not(.proxy-mode-option)`).click();
    document.getElementById('new-autostart').checked = options.autostart;
  }, { name, script, mode, projectId, autostart });
  await app.click('#new-ok');
  return waitFor('the new card', 10000, async () => (await cardIds(app)).find((id) => !before.includes(id)));
}

async function card(app, id) {
  return app.evaluate((taskId) => {
    const text = (prefix) => document.getElementById(prefix + taskId)?.textContent ?? null;
    const entries = [...document.querySelectorAll(`#output-${CSS.escape(taskId)} .output-entry`)].map((row) => ({
      send: row.querySelector('.output-send').textContent,
      ret: row.querySelector('.output-return').textContent,
      isError: row.classList.contains('error'),
    }));
    return {
      exists: !!document.getElementById(`task-${taskId}`),
      status: text('footer-status-'),
      mcp: text('mcp-status-'),
      count: text('output-count-'),
      vars: text('vars-content-'),
      startDisabled: document.getElementById(`mcp-start-${taskId}`)?.disabled ?? null,
      entries,
    };
  }, id);
}

async function waitForCard(app, id, what, probe, timeoutMs = START_MS) {
  let last;
  try {
    return await waitFor(what, timeoutMs, async () => {
      last = await card(app, id);
      return probe(last) ? last : null;
    }, 200);
  } catch (error) {
    error.message += `\ncard: ${JSON.stringify(last)?.slice(-3000)}`;
    throw error;
  }
}

// Clicks the task's start button; resolves once the start's entry is in.
async function startTask(app, id) {
  const before = (await card(app, id)).entries.length;
  await app.click(`#mcp-start-${id}`);
  const started = await waitForCard(app, id, 'the task to start',
    (c) => c.entries.length > before && c.entries.at(-1).send === '启动MCP实例');
  if (started.entries.at(-1).isError) throw new Error(`start failed: ${JSON.stringify(started.entries.at(-1))}`);
}

const runEnded = (c) => /^(脚本执行完成|脚本已停止)$/.test(c.status);

// Processes (pid, command line) whose command line holds `fragment`.
function processesWith(fragment) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').replace(/\0/g, ' ');
      if (cmdline.includes(fragment)) found.push({ pid: Number(name), cmdline });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

module.exports = {
  MULTI_PAGE, openMultiAgent, saveScript, cardIds, createTask, card, waitForCard, startTask, runEnded, processesWith,
};
