'use strict';
// Which browser settings each server start of the console sends: the start
// button fills what the form leaves unset from the loaded script, the
// automatic start sends the form as it stands.
const test = require('node:test');
const assert = require('node:assert/strict');

const { AUTO_START_DELAY_MS, initServerControl } = require('../../dist/agent/server_control.js');
const { initScriptRun } = require('../../dist/agent/script_run.js');

const field = (value = '') => ({ value, style: {}, disabled: false, textContent: '', className: '', addEventListener() {} });

// The console with a form left empty (the proxy off) and a loaded script
// whose settings, proxy included, differ from it in every key, in a window
// of its own. `holdStarts`: a server start is answered only by `answerStarts`.
function consolePage({ holdStarts = false } = {}) {
  globalThis.window = new EventTarget();
  const els = {
    projectIdInput: field(), proxyModeSelect: field(''), proxyServerInput: field(), launchArgsInput: field(),
    windowXInput: field(), windowYInput: field(), windowWidthInput: field(), windowHeightInput: field(),
    userAgentInput: field(), startMcpBtn: field(), stopMcpBtn: field(), mcpStatus: field(),
  };
  const sent = [];
  const held = [];
  const page = {
    els,
    state: {
      mcpRunning: false,
      mcpStartsPending: 0,
      currentScriptConfig: {
        project_id: 'script_project', proxy_enabled: true, proxy_server: '127.0.0.1:9', launch_args: '--mute-audio',
        window_x: 10, window_y: 20, window_width: 800, window_height: 600, user_agent: 'ScriptAgent',
      },
    },
    invoke: async (command, args) => {
      sent.push({ command, args });
      if (holdStarts && command === 'start_mcp_server') await new Promise((resolve) => held.push(resolve));
      return 'MCP服务器已启动';
    },
    setStatus() {},
    setOutput() {},
  };
  initServerControl(page);
  initScriptRun(page);
  const answerStarts = () => held.splice(0).forEach((resolve) => resolve());
  return { page, els, sent, window: globalThis.window, answerStarts };
}

const emptyForm = {
  projectId: '', proxyServer: '', launchArgs: '', windowX: -1, windowY: -1, windowWidth: 0, windowHeight: 0, userAgent: '',
};
const scriptSettings = {
  projectId: 'script_project', proxyServer: '127.0.0.1:9', launchArgs: '--mute-audio', windowX: 10, windowY: 20,
  windowWidth: 800, windowHeight: 600, userAgent: 'ScriptAgent',
};

test('server starts: the button fills the form from the loaded script, the automatic start reads the form only', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const cases = [
    ['automatic start', ({ page }) => {
      page.scheduleAutoStart();
      t.mock.timers.tick(AUTO_START_DELAY_MS);
    }, emptyForm, ''],
    ['start button', ({ page }) => page.startServer({ fillFromScript: true, label: '启动MCP服务器' }), scriptSettings, 'custom'],
  ];
  for (const [name, start, expected, proxyMode] of cases) {
    const console = consolePage();
    await start(console);
    await Promise.resolve();
    assert.deepEqual(console.sent, [{ command: 'start_mcp_server', args: expected }], name);
    assert.equal(console.els.proxyModeSelect.value, proxyMode, name);
    assert.equal(console.els.projectIdInput.value, expected.projectId, name);
  }
});

test('leaving the page while a start of the main server is in flight stops that server', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const cases = [
    ['start button', (page) => page.startServer({ fillFromScript: true, label: '启动MCP服务器' })],
    ['automatic start', (page) => {
      page.scheduleAutoStart();
      t.mock.timers.tick(AUTO_START_DELAY_MS);
    }],
    ['a run\'s own start', (page) => page.autoStartMcpForScript()],
  ];
  for (const [name, start] of cases) {
    const console = consolePage({ holdStarts: true });
    start(console.page);
    await Promise.resolve();
    console.window.dispatchEvent(new Event('pagehide'));
    console.answerStarts();
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(console.sent.map((call) => call.command), ['start_mcp_server', 'stop_mcp_server'], name);
  }
});
