'use strict';
// Helpers for tests of the single-agent console page: a local site on
// 127.0.0.1, opening the console with its server running, sending commands
// and reading the output cards.
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { PROGRAM, waitFor } = require('./harness');

const CONSOLE_PAGE = 'agent/index.html';
const SERVER_START_MS = 90000;
const CALL_MS = 60000;

// Serves `pages` ({ '/path': html }) on 127.0.0.1; resolves { url(path),
// requests (every path and query asked for, in order), close() }.
function startLocalSite(pages) {
  const requests = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requests.push(url.pathname + url.search);
    const body = pages[url.pathname];
    if (body === undefined) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: (path = '/') => `http://127.0.0.1:${port}${path}`,
        requests,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

async function serverBadge(app) {
  return app.evaluate(() => document.getElementById('mcp-status').className);
}

// Waits until the page believes its server runs (the automatic start).
async function waitForServerRunning(app, timeoutMs = SERVER_START_MS) {
  await waitFor('the MCP server to run', timeoutMs, async () => {
    const [badge, status] = await app.evaluate(() =>
      [document.getElementById('mcp-status').className, document.getElementById('status-text').textContent]);
    if (status === 'MCP服务器启动失败') throw new Error(`start failed: ${await lastCardText(app)}`);
    return badge.includes('running');
  }, 250);
}

async function openConsole(app, { waitForServer = true } = {}) {
  await app.navigate(CONSOLE_PAGE);
  await app.waitForPage(CONSOLE_PAGE);
  // The page's start has run once the function tree is filled.
  await waitFor('the console to start', 10000, () => app.evaluate(() => !!document.querySelector('.tree-item')));
  if (waitForServer) await waitForServerRunning(app);
}

// The page's state as tests look at it.
async function pageState(app) {
  return app.evaluate(() => {
    const cards = document.querySelectorAll('#output-container .output-entry');
    return {
      status: document.getElementById('status-text').textContent,
      cards: cards.length,
      history: JSON.parse(localStorage.getItem('commandHistory') || '[]').length,
    };
  });
}

// The newest card: its kind, the sent text and the return box's text.
async function lastCard(app) {
  return app.evaluate(() => {
    const card = document.querySelector('#output-container .output-entry:last-child');
    if (!card) return null;
    const boxes = card.querySelectorAll('.output-entry-text .output-content');
    return {
      isError: card.classList.contains('error'),
      send: boxes[0].textContent,
      ret: boxes[1].textContent,
    };
  });
}

async function lastCardText(app) {
  const card = await lastCard(app);
  return card ? `${card.send} → ${card.ret}` : '(no card)';
}

// Runs `action` and waits for a new newest card (the column keeps 100, so
// the count alone cannot tell).
async function afterNewCard(app, action) {
  await app.evaluate(() => document.querySelector('#output-container .output-entry:last-child')?.setAttribute('data-seen', ''));
  await action();
  await waitFor('a new output card', CALL_MS, () => app.evaluate(() => {
    const card = document.querySelector('#output-container .output-entry:last-child');
    return !!card && !card.hasAttribute('data-seen');
  }), 100);
  return lastCard(app);
}

// Types `text` into the free command input and sends it.
async function sendCommand(app, text) {
  await app.evaluate((t) => { document.getElementById('command-input').value = t; }, text);
  return afterNewCard(app, () => app.click('#execute-btn'));
}

// Opens the command dialog from a tool item of the function tree and types
// `text` into it, as the user's keys would.
async function typeInCommandDialog(app, tool, text) {
  await app.evaluate((name) => document.querySelector(`.tree-item[data-command="${name}"]`).click(), tool);
  await app.evaluate((t) => {
    const input = document.getElementById('cmd-dialog-input');
    input.value = t;
    input.dispatchEvent(new Event('input'));
  }, text);
}

// Opens `url` through the navigation bar.
async function navigateTo(app, url) {
  await app.evaluate((u) => { document.getElementById('url-input').value = u; }, url);
  return afterNewCard(app, () => app.click('#open-btn'));
}

// The scripted fake MCP server (tests/tools/fake_mcp_server.cpp, built beside
// the program) behind a fake `npx` first on PATH, with `rules`. Gives
// { env (for launchApp), processes(): the pids of every fake server and the
// trees they spawned, remove() }.
function fakeMcpServer(rules) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-fake-mcp-'));
  const server = path.join(path.dirname(PROGRAM), 'tests', 'fake_mcp_server');
  fs.writeFileSync(path.join(dir, 'npx'), `#!/bin/sh\nexec '${server}' "$@"\n`, { mode: 0o755 });
  const log = path.join(dir, 'events.jsonl');
  const events = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []);
  return {
    env: { PATH: `${dir}:${process.env.PATH}`, FAKE_MCP_RULES: JSON.stringify(rules), FAKE_MCP_LOG: log },
    processes: () => events().flatMap((e) => (e.event === 'start' ? [e.pid] : e.event === 'tree' ? e.pids : [])),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

module.exports = {
  fakeMcpServer,
  CONSOLE_PAGE, startLocalSite, openConsole, waitForServerRunning, serverBadge, pageState, lastCard,
  sendCommand, navigateTo, afterNewCard, typeInCommandDialog,
};
