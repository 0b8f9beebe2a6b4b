'use strict';
// Helpers for tests of the script library: opening the single-agent page once
// its library has started, acting through controls that open page dialogs,
// and reading the library's state.
const assert = require('node:assert/strict');
const { waitFor } = require('./harness');

const AGENT_PAGE = 'agent/index.html';
const RUN_MS = 180000;

const pageAddress = (query = {}) => {
  const search = new URLSearchParams(query).toString();
  return search ? `${AGENT_PAGE}?${search}` : AGENT_PAGE;
};

// Opens the page and waits until its library has started: the selector
// lists more than `scripts` names (on a fresh database only the second
// seeding, which ends after the start, gets there) and a script is loaded or
// its load failed.
async function openLibrary(app, query = {}, { scripts = 11 } = {}) {
  await app.navigate(pageAddress(query));
  await app.waitForPage(AGENT_PAGE);
  await waitFor('the library to start', 20000, () => app.evaluate((n) => {
    const selector = document.getElementById('script-selector');
    const status = document.getElementById('status-text').textContent;
    return selector.options.length > n && (selector.value !== '' || status.startsWith('加载脚本失败'));
  }, scripts), 100);
}

// Clicks a control whose handler opens a page dialog: the click runs after
// this call returns, so the dialog never blocks the call itself.
async function clickLater(app, selector) {
  await app.evaluate((s) => { setTimeout(() => document.querySelector(s).click(), 0); }, selector);
}

// Chooses a script in the selector the way a user does.
async function chooseLater(app, name) {
  await app.evaluate((n) => {
    setTimeout(() => {
      const selector = document.getElementById('script-selector');
      selector.value = n;
      selector.dispatchEvent(new Event('change'));
    }, 0);
  }, name);
}

async function libraryState(app) {
  return app.evaluate(() => ({
    status: document.getElementById('status-text').textContent,
    selected: document.getElementById('script-selector').value,
    options: [...document.querySelectorAll('#script-selector option')].map((option) => option.value).slice(1),
    rows: document.querySelectorAll('#script-list .script-item').length,
    strip: [...document.querySelectorAll('#script-config-display .config-item')].map((item) => item.textContent),
    last: localStorage.getItem('lastScriptName'),
  }));
}

async function waitForStatus(app, pattern, timeoutMs = 20000) {
  return waitFor(`status ${pattern}`, timeoutMs, async () => {
    const status = await app.evaluate(() => document.getElementById('status-text').textContent);
    return pattern.test(status) ? status : null;
  }, 100);
}

// Waits until the page's automatic server start, a second after its library
// has loaded, is through: its status lines would otherwise cover those of an
// action taken meanwhile.
const waitForAutoStart = (app) => waitForStatus(app, /^MCP服务器(已启动|启动失败)/, 60000);

// Frames the embedded editor of `script` over the current page and switches
// into it; the caller switches back.
async function enterEmbeddedEditor(app, script) {
  await app.evaluate((address) => {
    const frame = document.createElement('iframe');
    frame.id = 'embedded-editor';
    frame.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px;z-index:99999;background:#fff';
    frame.src = address;
    document.body.appendChild(frame);
  }, `/${pageAddress({ script, embed: '1' })}`);
  await app.switchToFrame('#embedded-editor');
}

// Runs the loaded script and waits for its end: { status, errors } with the
// texts of rows marked as failed.
async function runLoadedScript(app) {
  await app.click('#script-run-btn');
  await waitFor('the run to end', RUN_MS, () => app.evaluate(() =>
    document.getElementById('script-run-btn').textContent === '▶ 运行'
      && /^脚本(执行完成|已停止)$/.test(document.getElementById('status-text').textContent)), 250);
  return app.evaluate(() => ({
    status: document.getElementById('status-text').textContent,
    errors: [...document.querySelectorAll('#script-list .script-item.error')].map((row) => row.textContent.slice(0, 200)),
    done: document.querySelectorAll('#script-list .script-item.done').length,
  }));
}

// The output cards' sent and returned texts, oldest first.
async function outputCards(app) {
  return app.evaluate(() => [...document.querySelectorAll('#output-container .output-entry')].map((card) => {
    const boxes = card.querySelectorAll('.output-entry-text .output-content');
    return { send: boxes[0]?.textContent ?? '', ret: boxes[1]?.textContent ?? '', isError: card.classList.contains('error') };
  }));
}

const DEEPEST = '[{"type":"comment","text":"最深处","async":false}]';

// `loops` loops one inside the other, as compact JSON; the innermost one's
// body is `body` (a JSON text), or absent when `body` is null.
function nestedScriptText(loops, body = DEEPEST) {
  const open = '[{"type":"loop","times":1,"async":false';
  const innermost = body === null ? '' : `,"steps":${body}`;
  return `${`${open},"steps":`.repeat(loops - 1)}${open}${innermost}}]${'}]'.repeat(loops - 1)}`;
}

// Stores a script's content as it is, through the program.
async function saveScriptText(app, name, content) {
  const answer = await app.invoke('db_save_script', { name, content });
  assert.ok(answer.ok, answer.error);
}

// A stored script's content as it is, or null when it does not load.
async function storedContent(app, name) {
  const answer = await app.invoke('db_load_script', { name });
  return answer.ok ? JSON.parse(answer.value).content : null;
}

module.exports = {
  pageAddress, openLibrary, clickLater, chooseLater, libraryState, waitForStatus, waitForAutoStart, enterEmbeddedEditor,
  runLoadedScript, outputCards, nestedScriptText, saveScriptText, storedContent,
};
