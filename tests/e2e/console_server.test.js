'use strict';
// The console's server control: the automatic start (also with npm at its
// defaults and no network), stop and start, a server killed from outside, a
// window closed while the start hangs; and the histories across restarts and
// damage.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { appForSuite, launchApp, waitFor, processExists, processTree } = require('./harness');
const { fakeMcpServer, openConsole, waitForServerRunning, pageState, sendCommand, navigateTo } = require('./console_support');

async function controls(app) {
  return app.evaluate(() => ({
    badge: document.getElementById('mcp-status').textContent,
    start: document.getElementById('start-mcp-btn').disabled,
    stop: document.getElementById('stop-mcp-btn').disabled,
    status: document.getElementById('status-text').textContent,
  }));
}

async function waitForStatus(app, pattern) {
  await waitFor(`status ${pattern}`, 90000, async () => pattern.test((await controls(app)).status), 200);
  return controls(app);
}

// The MCP server's own node process (npx starts it through a shell).
function serverNodeProcess(pid) {
  return processTree(pid).find((p) => {
    try {
      return /^node .*playwright-mcp/.test(fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').replace(/\0/g, ' '));
    } catch {
      return false;
    }
  });
}

describe('console server control', () => {
  const app = appForSuite();

  it('starts by itself, stops and starts again', async () => {
    await openConsole(app, { waitForServer: false });
    assert.deepEqual(await controls(app), { badge: '● 未启动', start: false, stop: true, status: '就绪' });
    await waitForServerRunning(app);
    assert.deepEqual(await controls(app), { badge: '● 运行中', start: true, stop: false, status: 'MCP服务器已启动' });
    assert.equal(await app.text('#open-btn'), 'MCP导航');

    await app.click('#stop-mcp-btn');
    assert.deepEqual(await waitForStatus(app, /^MCP服务器已停止$/),
      { badge: '● 未启动', start: false, stop: true, status: 'MCP服务器已停止' });
    assert.equal(await app.text('#open-btn'), 'MCP导航');

    await app.click('#start-mcp-btn');
    assert.equal((await waitForStatus(app, /^MCP服务器已启动$/)).badge, '● 运行中');
  });

  it('can start again after its server was killed from outside', async () => {
    const node = serverNodeProcess(app.pid);
    assert.ok(node, 'the server runs as a node child of the program');
    process.kill(node, 'SIGKILL');
    await waitFor('the server to end', 10000, () => serverNodeProcess(app.pid) !== node);

    await app.click('#stop-mcp-btn');
    const stopped = await waitForStatus(app, /^MCP服务器(已停止|停止失败)$/);
    assert.deepEqual([stopped.badge, stopped.start], ['● 未启动', false], JSON.stringify(stopped));

    await app.click('#start-mcp-btn');
    assert.equal((await waitForStatus(app, /^MCP服务器(已启动|启动失败)$/)).status, 'MCP服务器已启动');
    const card = await sendCommand(app, '{"name":"browser_evaluate","arguments":{"function":"() => 1 + 1"}}');
    assert.equal(card.isError, false, card.ret);
  });

  it('shown again by Back after the launcher, it finds its server stopped and starts it again', async () => {
    await app.evaluate(() => { window.__shownBefore = true; });
    await app.navigate('index.html');
    await app.waitForPage('index.html');
    await waitFor('the server to stop as the console left', 20000, async () => (await app.invoke('mcp_server_status')).value === 'stopped');
    await app.evaluate(() => history.back());
    await app.waitForPage('agent/index.html');
    // The web view keeps the page in its history cache: the same document shows again.
    assert.equal(await app.evaluate(() => window.__shownBefore === true), true);
    await waitFor('the server to run again, as the page shows', 60000, async () =>
      (await app.invoke('mcp_server_status')).value === 'running' && (await controls(app)).status === 'MCP服务器已启动', 250);
    assert.deepEqual(await controls(app), { badge: '● 运行中', start: true, stop: false, status: 'MCP服务器已启动' });
    const card = await sendCommand(app, '{"name":"browser_evaluate","arguments":{"function":"() => 2 + 2"}}');
    assert.equal(card.isError, false, card.ret);
    await app.screenshot('console-back-from-launcher');
  });
});

describe('console server start with npm at its defaults', () => {
  // The suite keeps npm offline; a user's npm is not. In this loopback-only
  // namespace the automatic start must take the package from the warm cache
  // without asking the registry (which would outlast the start's 60 s).
  it('starts by itself with no network', async () => {
    const app = await launchApp({ env: { npm_config_offline: undefined } });
    try {
      const environ = fs.readFileSync(`/proc/${app.pid}/environ`, 'utf8').split('\0');
      assert.ok(!environ.some((entry) => /^npm_config_offline=/i.test(entry)), 'npm is not forced offline');
      await openConsole(app, { waitForServer: false });
      await waitForServerRunning(app, 45000);
      await app.screenshot('console-server-started-without-network');
      assert.deepEqual(await controls(app), { badge: '● 运行中', start: true, stop: false, status: 'MCP服务器已启动' });
      await app.stop();
    } finally {
      app.kill();
      app.remove();
    }
  });
});

describe('closing the window while the server start hangs', () => {
  // The server never answers initialize; below it runs a child and a
  // grandchild in a session of its own, as a browser does.
  it('ends the start with its process tree, and the program, within a second', async () => {
    const fake = fakeMcpServer({ '@start': [{ spawn_tree: true }], initialize: [{ hold: true }] });
    const app = await launchApp({ env: fake.env });
    try {
      await openConsole(app, { waitForServer: false });
      // Other programs' starts may hold the shared configuration file for a while first.
      const tree = await waitFor('the server and its tree', 60000, () => fake.processes().length === 3 && fake.processes());
      await app.screenshot('console-server-start-pending');
      assert.equal((await controls(app)).status, '正在启动MCP服务器...');
      app.command('DELETE', '/window').catch(() => {});  // answered or not, the program must end
      await waitFor('the program and the server tree to end', 1000,
        () => [app.pid, ...tree].every((pid) => !processExists(pid)), 10);
    } finally {
      app.kill();
      app.remove();
      fake.remove();
    }
  });
});

describe('console histories', () => {
  it('survive a restart in order and within their caps; damaged ones leave the page working', async () => {
    const first = await launchApp();
    let second;
    try {
      await openConsole(first);
      for (let i = 0; i < 12; i++) await navigateTo(first, `http://127.0.0.1:9/p${i}?a=1&b=<${i}>`);
      await navigateTo(first, 'http://127.0.0.1:9/p3?a=1&b=<3>');
      for (let i = 0; i < 22; i++) await sendCommand(first, `{"name":"browser_no_such_tool_${i}"}`);
      const kept = await first.evaluate(() => [localStorage.getItem('commandHistory'), localStorage.getItem('urlHistory')]);
      await first.stop();

      second = await launchApp({ root: first.root });
      await openConsole(second, { waitForServer: false });
      const shown = await second.evaluate(() => ({
        commands: [...document.querySelectorAll('#history-list .command-input')].map((area) => area.value),
        stored: [localStorage.getItem('commandHistory'), localStorage.getItem('urlHistory')],
      }));
      assert.deepEqual(shown.stored, kept);
      const commands = JSON.parse(kept[0]).map((item) => item.command);
      assert.equal(commands.length, 20);
      assert.equal(commands[0], '{"name":"browser_no_such_tool_21"}');
      assert.equal(commands[19], '{"name":"browser_no_such_tool_2"}');
      assert.deepEqual(shown.commands, commands);
      const urls = JSON.parse(kept[1]);
      assert.equal(urls.length, 10);
      assert.deepEqual(urls.slice(0, 3), ['http://127.0.0.1:9/p3?a=1&b=<3>', 'http://127.0.0.1:9/p11?a=1&b=<11>',
        'http://127.0.0.1:9/p10?a=1&b=<10>']);
      await second.click('#url-input');
      const offered = await second.evaluate(() => [...document.querySelectorAll('#url-history-dropdown .dropdown-item')]
        .map((item) => item.textContent));
      assert.deepEqual(offered, urls);

      // Damage both histories, then reload: the page starts and works.
      await second.evaluate(() => {
        localStorage.setItem('commandHistory', '[{"command":"ok","timestamp":"t"},{"command":5},null,"x"');
        localStorage.setItem('urlHistory', '{"not":"an array"}');
      });
      await openConsole(second, { waitForServer: false });
      assert.equal(await second.evaluate(() => document.querySelectorAll('#history-list .history-item').length), 0);
      await second.evaluate(() => localStorage.setItem('commandHistory', '[{"command":"ok","timestamp":"t"},{"command":5},null,"x"]'));
      await openConsole(second);
      assert.deepEqual(await second.evaluate(() => [...document.querySelectorAll('#history-list .command-input')]
        .map((area) => area.value)), ['ok']);
      const card = await sendCommand(second, '{"name":"browser_evaluate","arguments":{"function":"() => 2"}}');
      assert.equal(card.isError, false, card.ret);
      assert.equal((await pageState(second)).history, 2);
      await second.stop();
    } finally {
      first.kill();
      second?.kill();
      first.remove();
    }
  });
});
