'use strict';
// Text captured on one site and spliced into code that runs on another: the
// code sees it as plain text, whatever quotes it holds, and it never runs.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, sleep } = require('./harness');
const { startLocalSite, openConsole } = require('./console_support');
const { command, PROBE, loadScript, runToEnd, rowMarks, probedStores, pageValue } = require('./runner_support');

// A title that ends a double-quoted string and calls home from whatever page
// it is spliced into.
const HOSTILE_TITLE = `" + (fetch('/beacon?ran=' + location.host), '') + "`;
const SITE_A = `<!DOCTYPE html><meta charset="utf-8"><title>${HOSTILE_TITLE}</title><p>site A</p>`;
const SITE_B = '<!DOCTYPE html><meta charset="utf-8"><title>Site B</title><p>site B</p>';
// Late beacons (a fetch is sent after its evaluate answered) have this long to come.
const BEACON_SETTLE_MS = 1000;

const evaluate = (fn) => command('browser_evaluate', { function: fn });
const setvar = (varName, varValue) => ({ type: 'setvar', varName, varValue, scope: 'task', async: false });

describe('captured text spliced into code', () => {
  const app = appForSuite();
  let siteA;
  let siteB;

  before(async () => {
    siteA = await startLocalSite({ '/a': SITE_A });
    siteB = await startLocalSite({ '/b': SITE_B });
    await openConsole(app);
  });
  after(async () => {
    await siteA?.close();
    await siteB?.close();
  });

  it('stays text in double, single and back quotes of an evaluate, a condition and browser code', async () => {
    const steps = [
      PROBE,
      command('browser_navigate', { url: siteA.url('/a') }),
      { ...evaluate('() => document.title'), type: 'capture', varName: 'title', scope: 'task' },
      command('browser_navigate', { url: siteB.url('/b') }),
      evaluate('() => { window.__double = "${title}"; return window.__double.length; }'),
      {
        type: 'if', condition: "'${title}' === window.__double", async: false,
        steps: [setvar('same', 'yes')], elseSteps: [setvar('same', 'no')],
      },
      { type: 'browser_js', code: 'window.__template = `${title}`; return window.__template.length;', async: false },
    ];
    await loadScript(app, steps);
    const status = await runToEnd(app);
    await app.screenshot('captured-text-run');
    await sleep(BEACON_SETTLE_MS);
    const beacons = [...siteA.requests, ...siteB.requests].filter((request) => request.startsWith('/beacon'));
    assert.deepEqual(beacons, []);
    assert.equal(status, '脚本执行完成');
    // The rows in display order: the branches' rows follow their condition's.
    assert.deepEqual(await rowMarks(app), ['done', 'done', 'done', 'done', 'done', 'done', 'done', '', 'done']);
    const task = (await probedStores(app)).task;
    assert.equal(task.title, HOSTILE_TITLE);
    assert.equal(task.same, 'yes');
    assert.deepEqual(await pageValue(app, '() => [window.__double, window.__template]'), [HOSTILE_TITLE, HOSTILE_TITLE]);
  });
});
