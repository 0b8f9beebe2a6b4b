'use strict';
// Helpers for tests of script runs on the single-agent page: a script loaded
// through source mode, the run button, the rows' marks, the stores of the
// running script, and the backend's tool calls counted.
const { waitFor } = require('./harness');
const { readEvaluateValue } = require('../../dist/common/evaluate_result.js');

const RUN_MS = 120000;

const command = (name, args = {}) => ({ type: 'command', command: JSON.stringify({ name, arguments: args }), async: false });
const comment = (text) => ({ type: 'comment', text, async: false });
// A js_exec step that hands the run's stores to the test (the task store is
// new at each run start, so it goes first in a script).
const PROBE = { type: 'js_exec', code: 'window.__stores = { task: scriptVars, local: localVars, global: globalVars };', async: false };

// Applies `steps` as the script through source mode.
async function loadScript(app, steps) {
  const shown = await app.evaluate(() => document.getElementById('script-source').style.display !== 'none');
  if (!shown) await app.click('#script-mode-btn');
  await app.evaluate((text) => { document.getElementById('script-source-text').value = text; }, JSON.stringify(steps, null, 2));
  await app.click('#script-source-apply');
  const status = await app.evaluate(() => document.getElementById('status-text').textContent);
  if (status !== '脚本源码应用成功') throw new Error(`the script was not applied: ${status}`);
}

async function runButton(app) {
  return app.evaluate(() => {
    const button = document.getElementById('script-run-btn');
    return { text: button.textContent, disabled: button.disabled };
  });
}

async function waitForIdle(app, timeoutMs = RUN_MS) {
  await waitFor('the run to end', timeoutMs, async () => {
    const button = await runButton(app);
    return button.text === '▶ 运行' && !button.disabled;
  }, 100);
}

// Clicks run and waits for the run's end; gives the final status.
async function runToEnd(app, timeoutMs = RUN_MS) {
  await app.click('#script-run-btn');
  await waitForIdle(app, timeoutMs);
  return app.evaluate(() => document.getElementById('status-text').textContent);
}

// The mark of every row in display order ('' when unmarked).
async function rowMarks(app) {
  return app.evaluate(() => [...document.querySelectorAll('#script-list .script-item')].map((row) =>
    ['running', 'done', 'error', 'stopped'].find((mark) => row.classList.contains(mark)) ?? ''));
}

// The stores that the probe step handed over, as JSON values.
async function probedStores(app) {
  return app.evaluate(() => JSON.parse(JSON.stringify(window.__stores ?? null)));
}

// The output cards written since `from` (a card count): send, return, error.
async function cardsSince(app, from) {
  return app.evaluate((start) => [...document.querySelectorAll('#output-container .output-entry')].slice(start).map((card) => {
    const boxes = card.querySelectorAll('.output-entry-text .output-content');
    return { send: boxes[0].textContent, ret: boxes[1].textContent, isError: card.classList.contains('error') };
  }), from);
}

async function cardCount(app) {
  return app.evaluate(() => document.querySelectorAll('#output-container .output-entry').length);
}

async function clearOutput(app) {
  await app.click('#clear-output-btn');
}

// A tool call from the test itself, past the page: the result text.
async function callTool(app, name, args = {}) {
  const outcome = await app.invoke('execute_mcp_command', { command: JSON.stringify({ name, arguments: args }) });
  if (!outcome.ok) throw new Error(`${name}: ${outcome.error}`);
  return outcome.value;
}

// The value a page function returns, through the test's own evaluate call.
async function pageValue(app, fn) {
  const read = readEvaluateValue(await callTool(app, 'browser_evaluate', { function: fn }));
  if (!read.found) throw new Error(`no value from ${fn}`);
  return read.value;
}

// js_exec code that never ends by itself: every 50 ms it writes globalVars[tick]
// and sends a browser_evaluate of pageFunction, until a call is refused; the
// texts of refused writes and calls go into window[refused], and
// window[pending] counts the calls sent and not yet answered.
function tickingCode({ pageFunction, tick, refused, pending }) {
  const call = JSON.stringify({ name: 'browser_evaluate', arguments: { function: pageFunction } });
  return `window.${refused} = [];
    window.${pending} = 0;
    let n = 0;
    const timer = setInterval(() => {
      n++;
      try { globalVars.${tick} = n; } catch (error) { window.${refused}.push(error.message); }
      window.${pending}++;
      invoke('execute_mcp_command', { command: ${JSON.stringify(call)} })
        .finally(() => { window.${pending}--; })
        .catch((text) => { window.${refused}.push(String(text)); clearInterval(timer); });
    }, 50);
    await new Promise(() => {});`;
}

// Waits until the ticking code's calls are all refused or answered: its
// timer is cleared and every call it sent has landed.
const tickingQuiet = (app, { refused, pending }) => waitFor('the ticking code\'s calls to settle', 20000, () => app.evaluate((r, p) =>
  window[r].some((text) => text.includes('不再执行命令')) && window[p] === 0, refused, pending), 50);

module.exports = {
  tickingQuiet,
  command, comment, PROBE, loadScript, runButton, waitForIdle, runToEnd, rowMarks, probedStores, cardsSince,
  cardCount, clearOutput, callTool, pageValue, tickingCode,
};
