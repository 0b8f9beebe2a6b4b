'use strict';
// The console hands cleared cards back to the engine: "🗑️" hints the host's
// page extension, which brings the engine's full collection on soon, and only
// the program's own pages get that hint.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor, sleep } = require('./harness');
const { startLocalSite, openConsole } = require('./console_support');

const HINT = '__HOST_COLLECT_GARBAGE__';
const IDLE_MS = 3000;
// The engine's collection timer waits in proportion to the length of its last
// collection, which filling 200 MB on a loaded machine stretches.
const COLLECT_MS = 60000;

describe('clearing the output column', () => {
  const app = appForSuite();
  let site;

  before(async () => {
    site = await startLocalSite({ '/': '<!DOCTYPE html><title>Other origin</title>' });
    await openConsole(app, { waitForServer: false });
  });
  after(() => site?.close());

  it('lets the engine collect the cleared cards while the page idles', async () => {
    // 100 cards of 2 MB through the page's own output log, one watched
    // through a finalization registry (reading a weak reference would keep it
    // a while); the page then idles, so the cards outlive the collections
    // that filling them brought on, as a user's do.
    await app.evaluate(async () => {
      const { initOutputLog } = await import(new URL('output_log.js', location.href).href);
      const page = { state: { autoScrollEnabled: false }, els: { outputContainer: document.getElementById('output-container') } };
      initOutputLog(page);
      for (let i = 0; i < 100; i++) page.setOutput(`card ${i}`, `${i}${'x'.repeat(2 * 1024 * 1024)}`, false);
      window.__firstCardCollected = false;
      window.__watch = new FinalizationRegistry(() => { window.__firstCardCollected = true; });
      window.__watch.register(document.querySelector('#output-container .output-entry'), null);
    });
    await sleep(IDLE_MS);
    await app.click('#clear-output-btn');
    const cleared = Date.now();
    await waitFor('the cleared cards to be collected', COLLECT_MS,
      () => app.evaluate(() => window.__firstCardCollected), 250);
    console.log(`cards collected ${Date.now() - cleared} ms after "🗑️"`);
  });

  it('gives the hint to the program\'s pages only', async () => {
    const seen = await app.evaluate(async (hint) => {
      const frame = document.createElement('iframe');
      frame.src = new URL('/help.html', location.href).href;
      document.body.append(frame);
      await new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      const packed = typeof frame.contentWindow[hint];
      frame.remove();
      return { top: typeof window[hint], packed, enumerable: Object.keys(window).includes(hint) };
    }, HINT);
    assert.deepEqual(seen, { top: 'function', packed: 'function', enumerable: false });
    // No page of another origin loads in a frame of ours: one the view shows itself gets no hint.
    await app.command('POST', '/url', { url: site.url('/') });
    assert.equal(await app.evaluate((hint) => `${location.origin} ${typeof window[hint]}`, HINT), `${new URL(site.url('/')).origin} undefined`);
  });
});
