'use strict';
// A program page reaches the backend only when every frame above it is a
// program page too. A page on 127.0.0.1, framed by a program page or shown by
// the view itself, frames our console page: that page gets no bridge, so it
// neither starts the main server on loading nor stops the user's server when
// it goes; the program's own embedded editor, framed by our page, still saves.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, processExists, sleep } = require('./harness');
const { fakeMcpServer, startLocalSite, openConsole, waitForServerRunning } = require('./console_support');
const { pageAddress, waitForStatus } = require('./library_support');

// Frames our console page and tells the top page once it has loaded.
const FRAMING_PAGE = `<!DOCTYPE html><meta charset="utf-8"><title>foreign</title>
<p>foreign page framing the console</p>
<iframe id="ours" src="quorvatellix://app/agent/index.html" style="width:90%;height:360px"></iframe>
<script>
document.getElementById('ours').addEventListener('load', () => top.postMessage('framed page loaded', '*'), { once: true });
</script>`;

// Past the console page's automatic start, which runs a second after loading.
const AUTOMATIC_START_MS = 3000;

describe('bridge in frames under a foreign page', () => {
  const fake = fakeMcpServer({});
  const app = appForSuite({ env: fake.env });
  let site;

  before(async () => { site = await startLocalSite({ '/': FRAMING_PAGE }); });
  after(() => { fake.remove(); return site?.close(); });

  const serverStatus = async () => (await app.invoke('mcp_server_status')).value;

  // Puts the foreign page into the current program page; resolves once our
  // page inside it has loaded.
  const frameForeignPage = () => app.evaluate((url) => {
    const loaded = new Promise((resolve) => window.addEventListener('message', function listen(event) {
      if (event.data !== 'framed page loaded') return;
      window.removeEventListener('message', listen);
      resolve();
    }));
    const frame = document.createElement('iframe');
    frame.id = 'foreign-frame';
    frame.src = url;
    frame.style.cssText = 'position:fixed;left:20px;top:20px;width:900px;height:460px;z-index:99999;background:#fff';
    document.body.appendChild(frame);
    return loaded;
  }, site.url('/'));

  // The foreign page framing ours, shown in a frame of a program page or as
  // the view's own page; `frames` lead from the view's page to ours.
  const foreignPlaces = [
    { name: 'launcher-frames-foreign', show: frameForeignPage, frames: ['#foreign-frame', '#ours'] },
    { name: 'view-shows-foreign', show: () => app.command('POST', '/url', { url: site.url('/') }), frames: ['#ours'] },
  ];

  // What our page framed by the foreign one has of the bridge.
  const framedPageView = async (frames) => {
    try {
      for (const frame of frames) await app.switchToFrame(frame);
      return await app.evaluate(() => ({
        origin: window.origin,
        host: typeof window.__HOST__,
        status: document.getElementById('status-text').textContent,
      }));
    } finally {
      await app.switchToFrame(null);
    }
  };

  it('starts no server from our page framed by a foreign page, which gets no __HOST__', async () => {
    for (const place of foreignPlaces) {
      await place.show();
      await sleep(AUTOMATIC_START_MS);
      await app.screenshot(`bridge-ancestors-${place.name}`);
      assert.deepEqual(await framedPageView(place.frames),
        { origin: 'quorvatellix://app', host: 'undefined', status: '就绪' }, place.name);
      assert.deepEqual(fake.processes(), [], place.name);
    }
    await app.navigate('index.html');
    await app.waitForPage('index.html');
    assert.equal(await serverStatus(), 'stopped');
  });

  it("leaves the user's server running when the foreign frame goes", async () => {
    await openConsole(app);
    const [server] = fake.processes();
    await frameForeignPage();
    await sleep(AUTOMATIC_START_MS);
    await app.screenshot('bridge-ancestors-console-frames-foreign');
    assert.equal((await framedPageView(foreignPlaces[0].frames)).host, 'undefined');

    await app.evaluate(() => document.getElementById('foreign-frame').remove());
    await sleep(AUTOMATIC_START_MS);
    await app.screenshot('bridge-ancestors-foreign-frame-removed');
    assert.equal(await serverStatus(), 'running');
    await waitForServerRunning(app, 1000);
    assert.deepEqual(fake.processes(), [server]);
    assert.ok(processExists(server), 'the server the user started still runs');
  });

  it('lets our own embedded editor save', async () => {
    const steps = [{ type: 'comment', text: 'framed by our page' }];
    const saved = await app.invoke('db_save_script', { name: 'framed', content: JSON.stringify(steps) });
    assert.equal(saved.ok, true, saved.error);
    await app.evaluate((address) => {
      const frame = document.createElement('iframe');
      frame.id = 'embedded-editor';
      frame.style.cssText = 'position:fixed;left:0;top:0;width:900px;height:600px;z-index:99999;background:#fff';
      frame.src = address;
      document.body.appendChild(frame);
    }, `/${pageAddress({ script: 'framed', embed: '1' })}`);
    await app.switchToFrame('#embedded-editor');
    try {
      await waitForStatus(app, /^已加载脚本: framed$/);
      await app.click('#script-save-btn');
      await waitForStatus(app, /^脚本 'framed' 已更新$/);
    } finally {
      await app.switchToFrame(null);
    }
    await app.screenshot('bridge-ancestors-own-editor-saved');
  });
});
