'use strict';
// A program page reaches the backend only when every frame above it is a
// program page too. A page on 127.0.0.1, shown by the view itself, frames our
// console page: that page gets no bridge, so it neither starts the main server
// on loading nor stops the user's server when it goes. Program pages frame no
// foreign page at all; the program's own embedded editor, framed by our page,
// still saves.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, processExists, sleep } = require('./harness');
const { fakeMcpServer, startLocalSite } = require('./console_support');
const { enterEmbeddedEditor, waitForStatus, waitForAutoStart } = require('./library_support');

// Frames our console page.
const FRAMING_PAGE = `<!DOCTYPE html><meta charset="utf-8"><title>foreign</title>
<p>foreign page framing the console</p>
<iframe id="ours" src="quorvatellix://app/agent/index.html" style="width:90%;height:360px"></iframe>`;

// Past the console page's automatic start, which runs a second after loading.
const AUTOMATIC_START_MS = 3000;

describe('bridge in frames under a foreign page', () => {
  const fake = fakeMcpServer({});
  const app = appForSuite({ env: fake.env });
  let site;

  before(async () => { site = await startLocalSite({ '/': FRAMING_PAGE }); });
  after(() => { fake.remove(); return site?.close(); });

  const serverStatus = async () => (await app.invoke('mcp_server_status')).value;

  // The view shows the foreign page, which frames our console page; resolves
  // once our page and its automatic start, were it to run, are through.
  const showForeignPage = async () => {
    await app.command('POST', '/url', { url: site.url('/') });
    await sleep(AUTOMATIC_START_MS);
  };

  // What our page framed by the foreign one has of the bridge.
  const framedPageView = async () => {
    try {
      await app.switchToFrame('#ours');
      return await app.evaluate(() => ({
        origin: window.origin,
        host: typeof window.__HOST__,
        status: document.getElementById('status-text').textContent,
      }));
    } finally {
      await app.switchToFrame(null);
    }
  };

  const backToLauncher = async () => {
    await app.navigate('index.html');
    await app.waitForPage('index.html');
  };

  it('starts no server from our page framed by a foreign page, which gets no __HOST__', async () => {
    await showForeignPage();
    await app.screenshot('bridge-ancestors-view-shows-foreign');
    assert.deepEqual(await framedPageView(), { origin: 'quorvatellix://app', host: 'undefined', status: '就绪' });
    assert.deepEqual(fake.processes(), []);
    await backToLauncher();
    assert.equal(await serverStatus(), 'stopped');
  });

  it('frames no foreign page in a program page', async () => {
    await backToLauncher();
    const requests = site.requests.length;
    await app.evaluate((url) => {
      const frame = document.createElement('iframe');
      frame.id = 'foreign-frame';
      frame.src = url;
      document.body.appendChild(frame);
    }, site.url('/'));
    await sleep(AUTOMATIC_START_MS);
    await app.screenshot('bridge-ancestors-launcher-frames-foreign');
    assert.equal(site.requests.length, requests, 'the foreign page is never fetched');
    assert.deepEqual(fake.processes(), []);
  });

  it("leaves the user's server running when our page framed by a foreign page goes", async () => {
    const started = await app.invoke('start_mcp_server', {
      projectId: '', proxyServer: '', launchArgs: '', windowX: -1, windowY: -1,
      windowWidth: 0, windowHeight: 0, userAgent: '',
    });
    assert.equal(started.ok, true, started.error);
    const [server] = fake.processes();
    await showForeignPage();
    assert.equal((await framedPageView()).host, 'undefined');

    await app.evaluate(() => document.getElementById('ours').remove());
    await sleep(AUTOMATIC_START_MS);
    await app.screenshot('bridge-ancestors-foreign-frame-removed');
    await backToLauncher();
    assert.equal(await serverStatus(), 'running');
    assert.deepEqual(fake.processes(), [server]);
    assert.ok(processExists(server), 'the server the user started still runs');
    await app.invoke('stop_mcp_server');
  });

  it('lets our own embedded editor save', async () => {
    const steps = [{ type: 'comment', text: 'framed by our page' }];
    const saved = await app.invoke('db_save_script', { name: 'framed', content: JSON.stringify(steps) });
    assert.equal(saved.ok, true, saved.error);
    await enterEmbeddedEditor(app, 'framed');
    try {
      await waitForAutoStart(app);
      assert.equal(await app.evaluate(() => document.getElementById('script-selector').value), 'framed');
      await app.click('#script-save-btn');
      await waitForStatus(app, /^脚本 'framed' 已更新$/);
    } finally {
      await app.switchToFrame(null);
    }
    await app.screenshot('bridge-ancestors-own-editor-saved');
    await app.invoke('stop_mcp_server');
  });
});
