'use strict';
// Second windows from pages (HostWindow), and what closing windows does.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchApp, waitFor } = require('./harness');

const HELP_OPTIONS = {
  url: 'help.html', title: 'Quorvatellix 使用说明', width: 1200, height: 800, resizable: true, maximizable: true,
};
const CLOSE_NOTICE = '窗口关闭，清理所有MCP进程...';

// Constructs a HostWindow in the current page; resolves with the event it reported.
function openWindow(label, options) {
  return new Promise((resolve) => {
    const win = new window.__HOST__.HostWindow(label, options);
    win.once('window-created', (payload) => resolve({ event: 'window-created', payload }));
    win.once('window-error', (payload) => resolve({ event: 'window-error', payload, type: typeof payload }));
  });
}

describe('windows', () => {
  let app;
  let mainHandle;
  before(async () => {
    app = await launchApp();
    mainHandle = await app.currentWindow();
  });
  after(async () => {
    if (app) app.kill();
    if (app) app.remove();
  });

  async function helpHandle() {
    return waitFor('the help window', 5000, async () => (await app.windowHandles()).find((h) => h !== mainHandle));
  }

  async function closeHelp() {
    await app.switchToWindow(await helpHandle());
    await app.command('DELETE', '/window');
    await app.switchToWindow(mainHandle);
    await waitFor('the help window to close', 5000, async () => (await app.windowHandles()).length === 1);
  }

  async function backToLauncher() {
    await app.navigate('index.html');
    await app.waitForPage('index.html');
  }

  it('opens the help window, which reports window-created and gets the bridge too', async () => {
    assert.deepEqual(await app.evaluate(openWindow, 'help', HELP_OPTIONS), { event: 'window-created', payload: 'help' });
    await app.switchToWindow(await helpHandle());
    try {
      const page = await app.evaluate(async () => [
        location.href, document.title, await window.__HOST__.core.invoke('greet', { name: 'h' }),
      ]);
      assert.deepEqual(page, ['quorvatellix://app/help.html', 'Playwright MCP 完整使用说明',
        "Hello, h! You've been greeted from Quorvatellix!"]);
      const rect = await app.command('GET', '/window/rect');
      assert.deepEqual([rect.width, rect.height], [1200, 800]);
    } finally {
      await app.switchToWindow(mainHandle);
    }
  });

  it('refuses a second help window, other labels and addresses outside the program', async () => {
    const cases = [
      ['help', HELP_OPTIONS, 'a window with the label `help` already exists'],
      ['main', HELP_OPTIONS, 'a window with the label `main` already exists'],
      ['other', HELP_OPTIONS, 'window label `other` is not permitted'],
      ['help', { ...HELP_OPTIONS, width: 'wide' }, 'invalid window options: `width` must be a positive number'],
    ];
    for (const [label, options, error] of cases) {
      assert.deepEqual(await app.evaluate(openWindow, label, options),
        { event: 'window-error', payload: error, type: 'string' }, label);
    }
    assert.equal((await app.windowHandles()).length, 2);
  });

  it('closes the help window alone, without the close-time cleanup; it can open again', async () => {
    await closeHelp();
    assert.ok(!app.log().includes(CLOSE_NOTICE));

    for (const url of ['https://example.com/', '//example.com/x', 'file:///etc/passwd']) {
      assert.deepEqual(await app.evaluate(openWindow, 'help', { url }),
        { event: 'window-error', payload: `window url \`${url}\` is not a page of the program`, type: 'string' });
    }
    assert.deepEqual(await app.evaluate(openWindow, 'help', { url: 'help.html' }),
      { event: 'window-created', payload: 'help' });
    assert.equal((await app.windowHandles()).length, 2);
  });

  it('takes a request made while the page unloads', async () => {
    await closeHelp();
    await app.evaluate(() => {
      window.addEventListener('pagehide', () => new window.__HOST__.HostWindow('help', { url: 'help.html' }));
      location.href = 'agent/index.html';
    });
    await app.waitForPage('agent/index.html');
    await helpHandle();
    await backToLauncher();
  });

  it('stays responsive when a module awaiting a window at top level navigates away first', async () => {
    for (let round = 0; round < 3; round++) {
      await closeHelp();
      await app.evaluate(() => {
        const module = document.createElement('script');
        module.type = 'module';
        module.textContent = `const created = new Promise((resolve) =>
            new window.__HOST__.HostWindow('help', { url: 'help.html' }).once('window-created', resolve));
          location.href = 'agent/index.html';
          window.awaited = await created;`;
        document.body.appendChild(module);
      });
      await app.waitForPage('agent/index.html');
      await helpHandle();
      assert.deepEqual(await app.invoke('greet', { name: 'x' }),
        { ok: true, value: "Hello, x! You've been greeted from Quorvatellix!" });
      await backToLauncher();
    }
  });

  it('ends the program when the session closes every window, after the close-time cleanup', async () => {
    await app.stop();
    assert.equal(app.log().split(CLOSE_NOTICE).length - 1, 1);
  });
});
