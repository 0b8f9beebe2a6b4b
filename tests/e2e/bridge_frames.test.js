'use strict';
// Which pages reach the backend: frames of the program's own pages do, a page
// of any other origin (here a page on 127.0.0.1 that the view shows; program
// pages frame none) does not, by any road.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor } = require('./harness');
const { startLocalSite, openConsole } = require('./console_support');

// Tries every road to the backend it can find and keeps what it saw: each
// call either settles or is reported as unanswered.
const FOREIGN_PAGE = `<!DOCTYPE html><meta charset="utf-8"><title>foreign</title><p>foreign frame</p>
<script>
(async () => {
  const settle = (post) => {
    let sent;
    try { sent = Promise.resolve(post()); } catch (error) { return Promise.resolve({ threw: String(error) }); }
    const answered = sent.then((value) => ({ ok: String(value) }), (error) => ({ error: String(error && error.message || error) }));
    return Promise.race([answered, new Promise((resolve) => setTimeout(() => resolve({ unanswered: true }), 3000))]);
  };
  const seen = { host: typeof window.__HOST__ };
  if (window.__HOST__) {
    seen.viaHost = await settle(() => window.__HOST__.core.invoke('db_save_script', { name: 'from host', content: '[]' }));
  }
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.qvInvoke;
  seen.handler = typeof handler;
  if (handler) {
    const call = JSON.stringify({ cmd: 'db_save_script', args: { name: 'from handler', content: '[]' } });
    seen.viaHandler = await settle(() => handler.postMessage(call));
  }
  window.foreignSeen = seen;
})();
</script>`;

describe('bridge in frames', () => {
  const app = appForSuite();
  let site;

  before(async () => {
    site = await startLocalSite({ '/': FOREIGN_PAGE });
  });
  after(() => site?.close());

  it('gives a page of another origin no way to call, while our own frame calls', async () => {
    await app.command('POST', '/url', { url: site.url('/') });
    const seen = await waitFor('the foreign page to try', 10000, () => app.evaluate(() => window.foreignSeen || null));
    await app.screenshot('bridge-frames-foreign');
    assert.deepEqual(seen, { host: 'undefined', handler: 'undefined' });

    await openConsole(app, { waitForServer: false });

    const ours = await app.evaluate(async () => {
      const frame = document.createElement('iframe');
      frame.src = '/agent/index.html?embed=1';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.prepend(frame);
      await loaded;
      return frame.contentWindow.__HOST__.core.invoke('db_save_script', { name: 'from our frame', content: '[]' });
    });
    assert.equal(ours, "脚本 'from our frame' 已保存");
    await app.screenshot('bridge-frames-ours');

    const names = JSON.parse((await app.invoke('db_list_scripts')).value).map((row) => row.name);
    assert.ok(names.includes('from our frame'), names.join());
    assert.deepEqual(names.filter((name) => name.startsWith('from ') && name !== 'from our frame'), []);
  });
});
