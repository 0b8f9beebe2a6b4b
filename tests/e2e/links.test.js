'use strict';
// Link clicks: `_blank` links to the web, mail and telephone go to the system's
// default program (xdg-open, given the URL as its one argument); modified
// clicks and other new-window requests do nothing.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchApp, waitFor, sleep } = require('./harness');

// Each xdg-open run appends one JSON line: its arguments.
const FAKE_OPENER = `#!/usr/bin/env node
require('fs').appendFileSync(process.env.QV_OPENED_LOG, JSON.stringify(process.argv.slice(2)) + '\\n');
`;

describe('links', () => {
  let app;
  let openedLog;

  before(async () => {
    const bin = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'qv-opener-'));
    fs.writeFileSync(path.join(bin, 'xdg-open'), FAKE_OPENER, { mode: 0o755 });
    openedLog = path.join(bin, 'opened.log');
    app = await launchApp({ env: { PATH: `${bin}:${process.env.PATH}`, QV_OPENED_LOG: openedLog } });
  });
  after(async () => {
    if (!app) return;
    await app.stop().finally(() => app.remove());
    fs.rmSync(path.dirname(openedLog), { recursive: true, force: true });
  });

  const opened = () => (fs.existsSync(openedLog) ? fs.readFileSync(openedLog, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);

  // Puts one link into the launcher page.
  async function addLink(href, target) {
    await app.evaluate((h, t) => {
      document.getElementById('probe-link')?.remove();
      const link = document.createElement('a');
      link.id = 'probe-link';
      link.href = h;
      if (t) link.target = t;
      link.textContent = 'probe';
      link.style.cssText = 'position:fixed;left:10px;top:10px;font-size:20px;z-index:10';
      document.body.appendChild(link);
    }, href, target);
  }

  it('opens `_blank` web, mail and telephone links with the system program, one argument each', async () => {
    const urls = [
      'https://example.com/search?q=a&b=c|d;e',
      'http://example.com/',
      'mailto:someone@example.com?subject=hi',
      'tel:+1-555-0100',
    ];
    for (const [index, url] of urls.entries()) {
      await addLink(url, '_blank');
      await app.click('#probe-link');
      await waitFor(`xdg-open for ${url}`, 5000, () => opened().length === index + 1);
    }
    assert.deepEqual(opened(), urls.map((url) => [url]));
    assert.equal(new URL(await app.url()).pathname, '/index.html');
    assert.equal((await app.windowHandles()).length, 1);
  });

  it('does nothing on a Ctrl- or Shift-click, a `_blank` page link or window.open', async () => {
    const before = opened().length;
    await addLink('https://example.com/modified', '_blank');
    await app.clickWith('#probe-link', 'Control');
    await app.clickWith('#probe-link', 'Shift');
    await addLink('help.html', '_blank');
    await app.click('#probe-link');
    await app.evaluate(() => { window.open('https://example.com/popup'); });
    await addLink('https://example.com/plain-control');
    await app.clickWith('#probe-link', 'Control');
    await sleep(500);
    // A last plain click shows the opener works and nothing came before it.
    await addLink('https://example.com/last', '_blank');
    await app.click('#probe-link');
    await waitFor('the last link', 5000, () => opened().length > before);
    assert.deepEqual(opened().slice(before), [['https://example.com/last']]);
    assert.equal(new URL(await app.url()).pathname, '/index.html');
    assert.equal((await app.windowHandles()).length, 1);
  });
});
