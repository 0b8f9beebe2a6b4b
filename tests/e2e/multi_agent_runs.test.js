'use strict';
// Tasks side by side on the real server: one with its own browser and two
// tabs of the shared server run at once, each on its own page with its own
// store; stop-all; nothing of ours outlives the window.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { launchApp, waitFor, sleep } = require('./harness');
const { startLocalSite } = require('./console_support');
const {
  openMultiAgent, saveScript, createTask, card, waitForCard, startTask, runEnded, processesWith,
} = require('./multi_agent_support');

const command = (name, args) => ({ type: 'command', command: JSON.stringify({ name, arguments: args }) });
const evaluate = (fn) => command('browser_evaluate', { function: fn });
// Seconds a task holds the shared browser with one call.
const HOLD_S = 8;

// Each task: its page, its own `who` and loop count, and the global check.
function taskScript(url, who, rounds, { setsGlobal }) {
  return [
    ...(setsGlobal ? [{ type: 'setvar', scope: 'global', varName: 'shared', varValue: `set-by-${who}` }] : [{ type: 'wait', seconds: 3 }]),
    { type: 'setvar', scope: 'task', varName: 'who', varValue: who },
    { type: 'setvar', scope: 'task', varName: 'n', varValue: String(rounds) },
    command('browser_navigate', { url }),
    { type: 'capture', scope: 'task', varName: 'title', command: JSON.stringify({ name: 'browser_evaluate', arguments: { function: '() => document.title' } }) },
    { type: 'loop', times: '${@.n}', steps: [evaluate("() => 'tick'")] },
    evaluate("() => 'mine=${@.who}|${@.title}|global=${@@@.shared}'"),
  ];
}

// Runs `body(app, site)` with a program of its own and a local site of
// `pages`; the program is killed if the body fails, and both go afterwards.
async function withAppAndSite(pages, body) {
  const site = await startLocalSite(pages);
  const app = await launchApp();
  try {
    await body(app, site);
  } catch (error) {
    app.kill();
    throw error;
  } finally {
    app.remove();
    await site.close();
  }
}

// The class names of a card's step rows, in order.
const rowClasses = (app, id) => app.evaluate((i) => [...document.querySelectorAll(`#script-${CSS.escape(i)} .script-item`)]
  .map((row) => row.className), id);

describe('multi-agent runs', () => {
  it('three tasks run at once on their own pages and stores; stop-all stops them; nothing is left after the window closes', async () => {
    await withAppAndSite({
      '/a': '<title>Page Alpha</title><p>a</p>',
      '/b': '<title>Page Bravo</title><p>b</p>',
      '/c': '<title>Page Charlie</title><p>c</p>',
    }, async (app, site) => {
      await openMultiAgent(app);
      const plans = [
        { who: 'alpha', path: '/a', title: 'Page Alpha', rounds: 2, mode: 'new-browser', setsGlobal: true },
        { who: 'bravo', path: '/b', title: 'Page Bravo', rounds: 3, mode: 'new-tab', setsGlobal: false },
        { who: 'charlie', path: '/c', title: 'Page Charlie', rounds: 4, mode: 'new-tab', setsGlobal: false },
      ];
      for (const plan of plans) {
        await saveScript(app, `script-${plan.who}`, taskScript(site.url(plan.path), plan.who, plan.rounds, plan));
        plan.id = await createTask(app, { name: `任务-${plan.who}`, script: `script-${plan.who}`, mode: plan.mode, projectId: '' });
      }
      assert.equal(await app.text('#task-count'), '3 个任务，0 个运行中');
      for (const plan of plans) await startTask(app, plan.id);
      assert.equal(await app.text('#task-count'), '3 个任务，3 个运行中');

      for (const plan of plans) await app.click(`#run-${plan.id}`);
      for (const plan of plans) {
        const done = await waitForCard(app, plan.id, `${plan.who} to finish`, runEnded);
        assert.equal(done.status, '脚本执行完成', JSON.stringify(done.entries.filter((e) => e.isError)));
        const last = done.entries.at(-1);
        assert.match(last.ret, new RegExp(`mine=${plan.who}\\|${plan.title}\\|global=set-by-alpha`));
        assert.ok(done.entries.some((e) => e.ret === `✅ 循环完成（共 ${plan.rounds} 次）`), `${plan.who} loops ${plan.rounds} times`);
        assert.equal(done.entries.filter((e) => e.send === '⚡ evaluate' && e.ret.includes('tick')).length, plan.rounds);
        assert.match(done.vars, new RegExp(`@\\.who${plan.who}`));
        // Every step, the loop's own included, is marked done in the card's list.
        assert.deepEqual(await rowClasses(app, plan.id), Array(8).fill('script-item done'));
      }
      await app.screenshot('multi-agent-three-cards');

      await app.click('#stop-all-btn');
      for (const plan of plans) {
        const stopped = await waitForCard(app, plan.id, `${plan.who} to stop`, (c) => c.status === 'MCP已停止', 30000);
        assert.match(stopped.mcp, /未启动$/);
      }
      assert.equal(await app.text('#task-count'), '3 个任务，0 个运行中');
      assert.equal(await app.evaluate(() => document.getElementById('stop-all-btn').disabled), true);

      // Start again, then close the window with everything running.
      await app.click('#start-all-btn');
      for (const plan of plans) await waitForCard(app, plan.id, 'a start', (c) => c.status === 'MCP已启动');
      await app.stop();
      await waitFor('our processes to end', 15000, () => processesWith(app.root).length === 0, 200)
        .catch(() => assert.deepEqual(processesWith(app.root), []));
    });
  });
  it('stopping servers under running scripts: every run ends, no step fails, nothing is written as an error', async () => {
    await withAppAndSite({ '/s': '<title>Slow</title><p>s</p>' }, async (app, site) => {
      await openMultiAgent(app);
      // A call is nearly always in flight: the stop lands in the middle of one.
      await saveScript(app, '慢循环', [
        command('browser_navigate', { url: site.url('/s') }),
        { type: 'loop', times: -1, steps: [evaluate("() => new Promise((r) => setTimeout(() => r('slow'), 1500))"), { type: 'wait', seconds: 0.2 }] },
      ]);
      const ids = [];
      for (const [name, mode] of [['甲', 'new-browser'], ['乙', 'new-tab'], ['丙', 'new-tab']]) {
        ids.push(await createTask(app, { name, script: '慢循环', mode, projectId: '' }));
      }
      for (const id of ids) await startTask(app, id);
      for (const id of ids) await app.click(`#run-${id}`);
      for (const id of ids) {
        await waitForCard(app, id, 'a call in flight', (c) => c.entries.filter((e) => e.send === '⚡ evaluate').length >= 1, 60000);
      }
      const runState = (id) => app.evaluate((i) => {
        const run = document.getElementById(`run-${i}`);
        return { run: run.textContent, runDisabled: run.disabled, stopDisabled: document.getElementById(`stop-${i}`).disabled };
      }, id);
      const ended = { run: '▶ 运行', runDisabled: false, stopDisabled: true };

      // The first task by its card's button, the others by stop-all.
      await sleep(700);
      await app.click(`#mcp-stop-${ids[0]}`);
      await waitForCard(app, ids[0], 'its stop', (c) => c.status === 'MCP已停止', 30000);
      assert.deepEqual(await runState(ids[0]), ended);
      await app.click('#stop-all-btn');
      for (const id of ids) {
        const stopped = await waitForCard(app, id, 'the stop', (c) => c.status === 'MCP已停止', 30000);
        assert.match(stopped.mcp, /未启动$/);
        assert.deepEqual(stopped.entries.filter((e) => e.isError || e.ret.startsWith('❌')), [], id);
        assert.deepEqual(await runState(id), ended, id);
        const marks = await rowClasses(app, id);
        assert.equal(marks.some((mark) => mark.includes('error')), false, `${id}: ${marks}`);
      }
      await app.screenshot('multi-agent-stop-all');
      await app.stop();
    });
  });
  it('a run stopped while its call waits for the shared browser: the call never goes out; the next tab task goes on', async () => {
    await withAppAndSite({
      '/hold': '<title>Hold</title><p>h</p>',
      '/stale': '<title>Stale</title><p>s</p>',
      '/next': '<title>Next</title><p>n</p>',
    }, async (app, site) => {
      await openMultiAgent(app);
      await saveScript(app, '占用', [command('browser_navigate', { url: site.url('/hold') }), command('browser_wait_for', { time: HOLD_S })]);
      await saveScript(app, '过时', [command('browser_navigate', { url: site.url('/stale') })]);
      await saveScript(app, '随后', [command('browser_navigate', { url: site.url('/next') })]);
      const ids = {};
      for (const [name, script] of [['占', '占用'], ['停', '过时'], ['续', '随后']]) {
        ids[name] = await createTask(app, { name, script, mode: 'new-tab', projectId: '' });
        await startTask(app, ids[name]);
      }
      // The holder's wait keeps the shared browser busy; the other two queue behind it.
      await app.click(`#run-${ids['占']}`);
      await waitForCard(app, ids['占'], 'the holder to wait', (c) => /wait_for/.test(c.status), 60000);
      await app.click(`#run-${ids['停']}`);
      await app.click(`#run-${ids['续']}`);
      // Both calls wait for the shared browser: each card says its call is under way.
      for (const name of ['停', '续']) await waitForCard(app, ids[name], 'its call to wait', (c) => /^执行 navigate/.test(c.status), 10000);
      await app.click(`#stop-${ids['停']}`);
      const ended = await waitForCard(app, ids['停'], 'the stop', runEnded, 3000);
      assert.equal(ended.status, '脚本已停止');
      await app.screenshot('multi-agent-stopped-in-queue');

      // Bound: the holder's wait and the next task's call, then a margin for a late call.
      const holderDone = await waitForCard(app, ids['占'], 'the holder', runEnded, HOLD_S * 1000 + 20000);
      assert.equal(holderDone.status, '脚本执行完成');
      const nextDone = await waitForCard(app, ids['续'], 'the next task', runEnded, 20000);
      assert.equal(nextDone.status, '脚本执行完成', JSON.stringify(nextDone.entries));
      await sleep(2000);
      assert.deepEqual(site.requests.filter((path) => path !== '/favicon.ico'), ['/hold', '/next']);
      await app.screenshot('multi-agent-queue-went-on');
      await app.stop();
    });
  });
  it('leaving the page by Back or Reload stops its browsers, tabs and starts in flight; shown again by Forward it shows them stopped', async () => {
    await withAppAndSite({}, async (app) => {
      await openMultiAgent(app);
      const projects = ['leave-1', 'leave-2', 'leave-3'];
      const ids = [];
      for (const projectId of projects) ids.push(await createTask(app, { name: projectId, projectId }));
      ids.push(await createTask(app, { name: 'tab', mode: 'new-tab', projectId: '' }));
      for (const id of ids) await startTask(app, id);
      assert.equal(await app.text('#task-count'), '4 个任务，4 个运行中');
      const profile = (projectId) => `${app.root}/localappdata/Quorvatellix/User_Data_${projectId}`;
      assert.ok(projects.every((projectId) => processesWith(profile(projectId)).length > 0), 'each own browser runs');
      const unknownToBackend = async (id) => (await app.invoke('mcp_instance_execute', {
        instanceId: id, command: '{"name":"browser_tabs","arguments":{"action":"list"}}',
      })).error === `实例 ${id} 未注册`;
      // Bound: a page that left them running leaves them for good.
      const allEnded = () => waitFor('every task to end', 10000, async () => projects.every((projectId) => processesWith(profile(projectId)).length === 0)
        && (await Promise.all(ids.map(unknownToBackend))).every(Boolean), 200);

      await app.evaluate(() => { window.__shownBefore = true; });
      await app.evaluate(() => history.back());
      await app.waitForPage('index.html');
      await allEnded();
      // The folder is free: the console's server takes it.
      const started = await app.invoke('start_mcp_server', {
        projectId: 'leave-1', proxyServer: '', launchArgs: '', windowX: -1, windowY: -1, windowWidth: 0, windowHeight: 0, userAgent: '',
      });
      assert.equal(started.ok, true, started.error);
      await app.invoke('stop_mcp_server');

      await app.evaluate(() => history.forward());
      await app.waitForPage('agent_ex/index.html');
      // The web view keeps the page in its history cache: the same document shows again.
      assert.equal(await app.evaluate(() => window.__shownBefore === true), true);
      for (const id of ids) {
        const shown = await waitForCard(app, id, 'the task shown stopped', (c) => c.status === 'MCP已停止', 10000);
        assert.match(shown.mcp, /未启动$/);
        assert.equal(shown.startDisabled, false);
      }
      assert.equal(await app.text('#task-count'), '4 个任务，0 个运行中');
      await app.evaluate(() => window.scrollTo(0, 0));
      await app.screenshot('multi-agent-shown-again-stopped');

      // Reload while start-all goes on: the first task runs, the next one's start is in flight.
      await app.click('#start-all-btn');
      await waitForCard(app, ids[0], 'the first start', (c) => c.status === 'MCP已启动');
      await waitForCard(app, ids[1], 'the next start', (c) => c.status === '正在启动MCP...', 10000);
      await app.evaluate(() => { setTimeout(() => location.reload(), 0); });
      await waitFor('the page to load again', 10000, async () => !(await app.evaluate(() => window.__shownBefore === true).catch(() => true)));
      await app.waitForPage('agent_ex/index.html');
      await waitFor('the page to bind', 10000, async () => (await app.text('#task-count')) === '0 个任务，0 个运行中');
      await allEnded();
      // A new task on a folder the left page used starts.
      const again = await createTask(app, { name: 'again', projectId: 'leave-2' });
      await startTask(app, again);
      await app.screenshot('multi-agent-reloaded');
      await app.stop();
    });
  });
  it('a tab task\'s run stopped while its call hangs at the shared browser: another tab task\'s call answers at once', async () => {
    await withAppAndSite({}, async (app) => {
      await openMultiAgent(app);
      const ids = {};
      for (const [name, fn] of [['ta', '() => 1 + 1'], ['tb', '() => new Promise(() => {})']]) {
        await saveScript(app, `script-${name}`, [evaluate(fn)]);
        ids[name] = await createTask(app, { name, script: `script-${name}`, mode: 'new-tab', projectId: '' });
        await startTask(app, ids[name]);
      }
      await app.click(`#run-${ids.tb}`);
      await waitFor('tb\'s call at the server', 30000, () => app.log().includes(`实例 ${ids.tb} 执行MCP命令`), 200);
      await app.click(`#stop-${ids.tb}`);
      const stopped = await waitForCard(app, ids.tb, 'tb\'s run to end', runEnded, 3000);
      assert.equal(stopped.status, '脚本已停止');
      assert.match(stopped.mcp, /运行中$/, 'the task and its tab stay');
      await app.click(`#run-${ids.ta}`);
      // Bound: well under the 120 s that the hung call would hold the shared browser.
      const done = await waitForCard(app, ids.ta, 'ta\'s run', runEnded, 5000);
      assert.equal(done.status, '脚本执行完成', JSON.stringify(done.entries));
      assert.match(done.entries.at(-1).ret, /### Result\\n2\\n/, 'the answer as the log shows it (JSON text)');
      await app.screenshot('multi-agent-hung-call-called-off');
      await app.stop();
    });
  });
});
