'use strict';
// A link dragged from another program's window and let go over ours, the
// pointer having last left the window from the same spot: no page of ours,
// nor a frame in one, lets it replace the page (which would stop the
// console's server and leave a foreign page in the window); a text field
// takes its text.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const path = require('node:path');
const { appForSuite, processExists, sleep } = require('./harness');
const { fakeMcpServer, startLocalSite, openConsole, sendCommand } = require('./console_support');
const { openMultiAgent, saveScript, createTask } = require('./multi_agent_support');

// Debian's own Python, where its GTK bindings are installed.
const PYTHON = '/usr/bin/python3';
const DRAG_LINK = path.join(__dirname, 'drag_link.py');
const EMBEDDED_EDITOR = '#embed-editor-overlay iframe';
const LAST_PREVIEW = '#output-container .output-entry:last-child .output-preview-frame';

// Drags `url` from another X client's window onto the screen point [x, y].
function dragLink(app, url, [x, y]) {
  return new Promise((resolve, reject) => {
    execFile(PYTHON, [DRAG_LINK, url, String(x), String(y)], { env: { ...process.env, DISPLAY: app.display }, timeout: 30000 },
      (error, stdout, stderr) => (error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(JSON.parse(stdout))));
  });
}

// The screen point at the middle of `selector`, in the top document or in the
// document of the frame `frame`.
async function screenPoint(app, selector, frame) {
  const { x, y } = await app.windowRect();
  const [left, top] = await app.evaluate((s, f) => {
    const holder = f ? document.querySelector(f) : null;
    const offset = holder ? holder.getBoundingClientRect() : { x: 0, y: 0 };
    const inner = (holder ? holder.contentDocument : document).querySelector(s).getBoundingClientRect();
    return [offset.x + inner.x + inner.width / 2, offset.y + inner.y + inner.height / 2];
  }, selector, frame ?? null);
  return [Math.round(x + left), Math.round(y + top)];
}

// Notes every drop that reaches the document (of the frame `frame`).
function watchDrops(app, frame) {
  return app.evaluate((f) => {
    const win = f ? document.querySelector(f).contentWindow : window;
    win.__drops = [];
    win.addEventListener('drop', (event) => win.__drops.push(event.target.id || event.target.localName));
  }, frame ?? null);
}

function pageAfter(app, frame) {
  return app.evaluate((f) => {
    const win = f ? document.querySelector(f)?.contentWindow : window;
    return { top: location.href, href: win?.location.href, drops: win?.__drops ?? null };
  }, frame ?? null);
}

describe('a link dragged in from another window', () => {
  const fake = fakeMcpServer({});
  const app = appForSuite({ env: fake.env });
  let site;
  before(async () => {
    site = await startLocalSite({ '/dropped': '<!DOCTYPE html><title>foreign page</title><p>a foreign page</p>' });
  });
  after(() => {
    fake.remove();
    return site?.close();
  });

  // The tool reference in its own window; gives what closes it again.
  const openHelpWindow = async () => {
    await openConsole(app);
    const main = await app.currentWindow();
    await app.click('#help-btn');
    await app.switchToWindow(await app.waitForNewWindow([main]));
    await app.waitForPage('help.html');
    return async () => {
      await app.command('DELETE', '/window');
      await app.switchToWindow(main);
    };
  };
  const openLauncher = async () => {
    await app.navigate('index.html');
    await app.waitForPage('index.html');
  };
  const openEmbeddedEditor = async () => {
    await openMultiAgent(app);
    await saveScript(app, '拖放', [{ type: 'comment', text: '一步' }]);
    const id = await createTask(app, { name: '拖放', script: '拖放' });
    await app.click(`#edit-script-${id}`);
    await app.switchToFrame(EMBEDDED_EDITOR);
    await app.waitForPage('agent/index.html');
    await app.switchToFrame(null);
  };
  // An answer shown in its preview frame, which runs no scripts.
  const openPreview = async () => {
    await openConsole(app);
    await sendCommand(app, '{"name":"browser_snapshot","arguments":{}}');
    await app.click('#output-container .output-entry:last-child .output-tab[data-mode="preview"]');
  };
  const CASES = [
    { page: 'the launcher', open: openLauncher, target: '.index-title' },
    { page: 'the console', open: () => openConsole(app), target: '#output-container' },
    { page: 'the console\'s script tree', open: () => openConsole(app), target: '#script-list' },
    { page: 'an answer\'s preview', open: openPreview, target: LAST_PREVIEW },
    { page: 'the multi-agent page', open: () => openMultiAgent(app), target: '#task-container' },
    { page: 'a task\'s embedded editor', open: openEmbeddedEditor, target: '#output-container', frame: EMBEDDED_EDITOR },
    { page: 'the tool reference window', open: openHelpWindow, target: '.help-main' },
  ];
  for (const { page, open, target, frame } of CASES) {
    it(`leaves ${page} in place`, async () => {
      const leave = await open();
      const asked = site.requests.length;
      const before = await pageAfter(app, frame);
      await watchDrops(app, frame);
      const drag = await dragLink(app, site.url('/dropped'), await screenPoint(app, target, frame));
      const now = await pageAfter(app, frame);
      await app.screenshot(`foreign-drop-${page.replace(/\W+/g, '-')}`);
      await leave?.();
      assert.deepEqual(drag, { began: true, ended: true });
      assert.deepEqual(site.requests.slice(asked), [], `the dropped address was loaded (the view is at ${now.top})`);
      assert.equal(now.top, before.top);
      assert.equal(now.href, before.href);
      assert.equal(now.drops.length, 1, 'the drop never reached the page');
    });
  }

  it('keeps the console\'s server running', async () => {
    await openConsole(app);
    const started = fake.processes();
    const asked = site.requests.length;
    await dragLink(app, site.url('/dropped'), await screenPoint(app, '#output-container'));
    assert.deepEqual(site.requests.slice(asked), []);
    assert.equal((await app.invoke('mcp_server_status')).value, 'running');
    assert.deepEqual(fake.processes(), started, 'a server was started since');
    assert.ok(processExists(started.at(-1)), 'the server was stopped');
  });

  it('puts the address into the text field it is dropped on', async () => {
    await openConsole(app);
    await app.evaluate(() => { document.getElementById('url-input').value = ''; });
    const asked = site.requests.length;
    await dragLink(app, site.url('/dropped'), await screenPoint(app, '#url-input'));
    const now = await pageAfter(app);
    await app.screenshot('foreign-drop-url-input');
    assert.deepEqual(site.requests.slice(asked), []);
    assert.equal(now.href, now.top);
    assert.match(await app.evaluate(() => document.getElementById('url-input').value), /^http:\/\/127\.0\.0\.1:\d+\/dropped/);
  });

  it('leaves an answer\'s preview to the pointer that comes onto it from the page', async () => {
    await openPreview();
    await app.hover('#output-container .output-entry:last-child .output-tab[data-mode="preview"]');
    await app.hover(LAST_PREVIEW, { duration: 300 });
    await sleep(300);
    const under = await app.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === document.querySelector(s);
    }, LAST_PREVIEW);
    assert.equal(under, true, 'the pointer rests on the preview, yet the preview does not take it');
  });
});
