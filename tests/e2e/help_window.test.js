'use strict';
// The tool reference window opened from the single-agent page.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { launchApp, waitFor } = require('./harness');

const WINDOW_TITLE = 'Quorvatellix 使用说明';

// The top-level X windows with their names and sizes.
function xWindows(display) {
  return execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8', env: { ...process.env, DISPLAY: display } });
}

describe('help window', () => {
  let app;
  let mainHandle;
  let helpHandle;
  before(async () => {
    app = await launchApp();
    await app.navigate('agent/index.html');
    await app.waitForPage('agent/index.html');
    mainHandle = await app.currentWindow();
  });
  after(async () => {
    if (!app) return;
    await app.stop().catch(() => app.kill());
    app.remove();
  });

  it('opens from "📖 说明" with its title and size', async () => {
    await app.click('#help-btn');
    helpHandle = await app.waitForNewWindow([mainHandle]);
    await app.switchToWindow(helpHandle);
    await app.waitForPage('help.html');
    assert.equal(await app.evaluate(() => document.title), 'Playwright MCP 完整使用说明');
    const rect = await app.windowRect();
    assert.deepEqual([rect.width, rect.height], [1200, 800]);
    assert.match(xWindows(app.display), new RegExp(`"${WINDOW_TITLE}".* 1200x800\\+`));
    await app.screenshot('help-window');
  });

  it('scrolls a section to the top at once from its contents link and marks the link', async () => {
    await app.click('a.toc-link[href="#browser_pdf_save"]');
    const state = await waitFor('the pdf section at the top', 3000, () => app.evaluate(() => {
      const main = document.querySelector('.help-main');
      const offset = document.getElementById('browser_pdf_save').getBoundingClientRect().top - main.getBoundingClientRect().top;
      const active = [...document.querySelectorAll('.toc-link.active')].map((a) => a.getAttribute('href'));
      return Math.abs(offset) <= 1 && { active, hash: location.hash };
    }));
    assert.deepEqual(state, { active: ['#browser_pdf_save'], hash: '' });
    await app.screenshot('help-window-pdf-section');
  });

  it('copies an example to the clipboard and shows "已复制" for a while', async () => {
    const example = 'section#browser_tabs .example:nth-of-type(2)';
    const expected = await app.text(`${example} pre`);
    await app.click(`${example} .copy-btn`);
    assert.deepEqual(await waitFor('the copied mark', 3000, () => app.evaluate((s) => {
      const button = document.querySelector(s);
      return button.textContent === '已复制' && [button.textContent, button.classList.contains('copied')];
    }, `${example} .copy-btn`)), ['已复制', true]);

    // Paste what the clipboard holds into a box of the page.
    await app.evaluate(() => {
      const box = document.createElement('textarea');
      box.id = 'paste-probe';
      document.body.appendChild(box);
      box.focus();
    });
    await app.type('#paste-probe', '\uE009v\uE009');
    assert.equal(await app.evaluate(() => document.getElementById('paste-probe').value), expected);
    await waitFor('the label to return', 5000, () => app.evaluate((s) => {
      const button = document.querySelector(s);
      return button.textContent === '复制' && !button.classList.contains('copied');
    }, `${example} .copy-btn`));
  });

  it('"📖 说明" again leaves the one help window open', async () => {
    await app.switchToWindow(mainHandle);
    await app.click('#help-btn');
    await app.switchToWindow(helpHandle);
    assert.equal(await app.evaluate(() => document.title), 'Playwright MCP 完整使用说明');
    assert.deepEqual((await app.windowHandles()).sort(), [mainHandle, helpHandle].sort());
    await app.switchToWindow(mainHandle);
  });
});
