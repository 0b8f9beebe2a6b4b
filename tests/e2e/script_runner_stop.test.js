'use strict';
// Stopping script runs on the single-agent page: endless loops, a loop that
// keeps starting async tool calls, a long pause, a step whose call or code is
// still under way, and a double click while the server is being started for
// the run.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor, sleep } = require('./harness');
const { startLocalSite, openConsole } = require('./console_support');
const {
  command, comment, PROBE, loadScript, runButton, waitForIdle, runToEnd, rowMarks, probedStores, cardsSince, clearOutput, pageValue,
  tickingCode, tickingQuiet,
} = require('./runner_support');

const COUNT_PAGE = '<!DOCTYPE html><title>Count</title><script>window.count = 0;</script><p>count</p>';
// Stop must take effect quickly; the bound here only keeps a broken stop from hanging the suite.
const STOP_BOUND_MS = 5000;
// A stop leaves a call or code under way: the button is back well before the
// call would have answered (the goal, 200 ms, is the benchmark's).
const IN_FLIGHT_BOUND_MS = 1500;
const SLOW_CALL_MS = 6000;
// Where the ticking code keeps its tick, its refusals and its calls under way.
const TICKING = { tick: 'tick', refused: '__refused', pending: '__pending' };

async function status(app) {
  return app.evaluate(() => document.getElementById('status-text').textContent);
}

// The page's count once the calls that raise it have all landed: it reads
// the same twice, a second apart.
async function settledCount(app) {
  const read = () => pageValue(app, '() => window.count ?? 0');
  let last = await read();
  return waitFor('the calls sent to land', 30000, async () => {
    await sleep(1000);
    const now = await read();
    const settled = now === last;
    last = now;
    return settled && { count: now };
  }, 0).then(({ count }) => count);
}

async function waitForStatus(app, what, test) {
  await waitFor(what, 60000, async () => test(await status(app)), 50);
}

// Clicks stop and waits for idle; gives the time the page took to show it.
async function stopRun(app, boundMs = STOP_BOUND_MS) {
  const started = Date.now();
  await app.click('#script-run-btn');
  await waitForIdle(app, boundMs);
  return Date.now() - started;
}

describe('stopping a run', () => {
  const app = appForSuite();
  let site;

  before(async () => {
    site = await startLocalSite({ '/count': COUNT_PAGE });
    await openConsole(app);
  });
  after(() => site?.close());

  it('stops endless loops, async calls and long pauses', async () => {
    const bump = { ...command('browser_evaluate', { function: '() => ++window.count' }), async: true };
    // [label, script, the status that shows the run is under way, screenshot]
    const cases = [
      ['an endless loop of comments', [comment('first'), { type: 'wait', seconds: 0.2 }, { type: 'loop', times: -1, steps: [comment('tick')] }],
        (text) => text.startsWith('循环执行第'), 'runner-run-in-progress'],
      ['a loop holding an async evaluate', [command('browser_navigate', { url: site.url('/count') }), { type: 'loop', times: -1, steps: [bump] }],
        (text) => text.startsWith('循环执行第')],
      ['a 60 s wait', [{ type: 'wait', seconds: 60 }, comment('after')], (text) => text === '等待 60 秒...'],
    ];
    for (const [label, steps, underWay, shot] of cases) {
      await loadScript(app, steps);
      // The column keeps the last 100 cards: start from none.
      await clearOutput(app);
      await app.click('#script-run-btn');
      await waitForStatus(app, `${label} under way`, underWay);
      await sleep(300);
      if (shot) await app.screenshot(shot);
      assert.deepEqual(await runButton(app), { text: '⏹ 停止', disabled: false }, label);
      await stopRun(app);
      assert.equal(await status(app), '脚本已停止', label);
      const cards = await cardsSince(app, 0);
      assert.equal(cards.filter((card) => card.isError).length, 0, label);
      if (label === 'a 60 s wait') {
        assert.deepEqual(await rowMarks(app), ['stopped', ''], label);
        assert.deepEqual(cards.map((card) => card.send), ['⏳ 等待 60秒'], label);
        assert.match(cards[0].ret, /^⏹ 等待已停止 \(\d+\.\d\/60秒\)$/, label);
      } else {
        assert.match(cards.at(-1).ret, /^⏹ 循环已停止（已执行 \d+ 次）$/, label);
      }
      // Nothing of the run goes on once the button is idle: calls sent before
      // the stop land (the page counts them), and then no more come.
      const count = await settledCount(app);
      const marks = await rowMarks(app);
      await sleep(1000);
      assert.equal(await pageValue(app, '() => window.count ?? 0'), count, `${label}: a tool call after the run`);
      assert.deepEqual(await rowMarks(app), marks, label);
      assert.deepEqual(await cardsSince(app, 0), cards, `${label}: output after the run`);
    }
  });

  it('stops a step under way at once, drops its late answer, and runs again', async () => {
    const slow = command('browser_evaluate', {
      function: `() => new Promise((resolve) => setTimeout(() => resolve(++window.count), ${SLOW_CALL_MS}))`,
    });
    const never = { type: 'js_exec', code: 'await new Promise(() => {});', async: false };
    // [label, script, the status that shows the step under way, marks after the stop, screenshot]
    const cases = [
      ['an evaluate that answers in 6 s', [command('browser_navigate', { url: site.url('/count') }), slow, comment('after')],
        (text) => text === '执行脚本命令 [2/3]...', ['done', 'stopped', ''], 'runner-stopped-in-flight'],
      ['js_exec awaiting a promise that never settles', [never, comment('after')],
        (text) => text === '执行JS操作 [1/2]...', ['stopped', '']],
    ];
    for (const [label, steps, underWay, marks, shot] of cases) {
      await loadScript(app, steps);
      await clearOutput(app);
      await app.click('#script-run-btn');
      await waitForStatus(app, `${label} under way`, underWay);
      const took = await stopRun(app, IN_FLIGHT_BOUND_MS);
      assert.equal(await status(app), '脚本已停止', label);
      assert.deepEqual(await rowMarks(app), marks, label);
      if (shot) await app.screenshot(shot);
      const cards = await cardsSince(app, 0);
      assert.equal(cards.filter((card) => card.isError).length, 0, label);
      // The call's answer comes meanwhile; nothing of it is written.
      await sleep(SLOW_CALL_MS + 1000 - took);
      assert.deepEqual(await cardsSince(app, 0), cards, `${label}: output after the stop`);
      assert.deepEqual(await rowMarks(app), marks, `${label}: marks after the stop`);
      assert.equal(await status(app), '脚本已停止', `${label}: status after the stop`);
      // The next run starts at once.
      await loadScript(app, [comment('again')]);
      assert.equal(await runToEnd(app, STOP_BOUND_MS), '脚本执行完成', label);
    }
  });

  it('code of a stopped run calls nothing and writes nothing more, and the next run sees none of it', async () => {
    // Every 50 ms: a variable written and a tool call sent, until a call is refused.
    const ticking = {
      type: 'js_exec',
      async: false,
      code: tickingCode({ pageFunction: '() => ++window.count', ...TICKING }),
    };
    await loadScript(app, [PROBE, command('browser_navigate', { url: site.url('/count') }), ticking]);
    await clearOutput(app);
    await app.click('#script-run-btn');
    await waitFor('the code under way', 60000, async () => (await pageValue(app, '() => window.count ?? 0')) >= 3, 100);
    await stopRun(app, IN_FLIGHT_BOUND_MS);
    // Calls sent before the stop land meanwhile; then the code sends none.
    await tickingQuiet(app, TICKING);
    await app.screenshot('runner-stopped-code');
    const count = await pageValue(app, '() => window.count');
    const tick = await app.evaluate(() => window.__stores.global.tick);
    assert.deepEqual(await app.evaluate(() => window.__refused), ['脚本已停止，不再写入变量: tick', '脚本已停止，不再执行命令: execute_mcp_command']);
    // The next run's code copies what it reads from the stores as data.
    const copies = { type: 'js_exec', async: false, code: 'globalVars.box = { when: new Date(0), list: [1] }; globalVars.copy = structuredClone(globalVars.box);' };
    await loadScript(app, [PROBE, copies, { type: 'wait', seconds: 0.3 }]);
    assert.equal(await runToEnd(app, STOP_BOUND_MS), '脚本执行完成');
    const seen = await probedStores(app);
    assert.equal(seen.global.tick, tick, 'a write after the stop');
    assert.equal(await pageValue(app, '() => window.count'), count, 'tool calls during the next run');
    assert.deepEqual(await app.evaluate(() => {
      const { box, copy } = window.__stores.global;
      return [copy !== box, copy.when instanceof Date && copy.when.getTime(), copy.list];
    }), [true, 0, [1]]);
  });

  it('a run marks rows in place: a field being typed into keeps its text and focus', async () => {
    await loadScript(app, [{ type: 'loop', times: -1, steps: [{ type: 'wait', seconds: 0.1 }] }, { type: 'wait', seconds: 2 }]);
    await clearOutput(app);
    await app.click('#script-run-btn');
    await waitFor('the loop under way', 60000, async () => (await rowMarks(app))[0] === 'running', 50);
    const field = '#script-list .script-rows > .script-item-wrapper:last-child .script-wait-input';
    await app.evaluate((selector) => {
      const input = document.querySelector(selector);
      input.focus();
      input.select();
    }, field);
    await app.type(field, '7');
    // The run draws its marks and cards at least every 2 s: one drawing or
    // more goes by while the field is being edited.
    await sleep(2500);
    const edited = await app.evaluate((selector) => {
      const input = document.querySelector(selector);
      return { value: input.value, focused: document.activeElement === input };
    }, field);
    assert.deepEqual(edited, { value: '7', focused: true });
    // Cards are gathered, not held back until the run ends.
    await waitFor('an output card while the run goes on', 3000, async () => (await cardsSince(app, 0)).length > 0, 100);
    const marks = await rowMarks(app);
    assert.equal(marks[0], 'running');
    assert.ok(['running', 'done'].includes(marks[1]), `the loop body's mark: ${marks[1]}`);
    await stopRun(app);
    assert.equal(await status(app), '脚本已停止');
  });

  it('a second click while the server starts for the run stops it at once and starts nothing', async () => {
    const starts = () => app.log().split('MCP: 发送initialize请求').length - 1;
    await app.click('#stop-mcp-btn');
    await waitFor('the server to stop', 30000, () => app.evaluate(() => document.getElementById('mcp-status').className.includes('stopped')));
    await loadScript(app, [{ type: 'js_exec', code: 'window.__runs = (window.__runs || 0) + 1;', async: false }]);
    const before = starts();
    await app.click('#script-run-btn');
    assert.deepEqual(await runButton(app), { text: '⏹ 停止', disabled: false });
    // The stop does not wait for the start, which goes on and shows on the server badge.
    await app.click('#script-run-btn');
    await waitForIdle(app, IN_FLIGHT_BOUND_MS);
    assert.equal(await status(app), '脚本已停止');
    await waitFor('the server to run', 90000, () => app.evaluate(() =>
      document.getElementById('mcp-status').className === 'mcp-status running'));
    assert.equal(await status(app), '脚本已停止');
    assert.equal(await app.evaluate(() => window.__runs ?? 0), 0);
    assert.equal(starts() - before, 1);
    // The next click runs the script once.
    await app.click('#script-run-btn');
    await waitForIdle(app);
    assert.equal(await app.evaluate(() => window.__runs ?? 0), 1);
    assert.equal(starts() - before, 1);
  });
});
