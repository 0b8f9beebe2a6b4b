'use strict';
// The single-agent page as a task's embedded editor: the right script opens
// by a name with URL and CJK characters, a save reloads the task's script
// once, a save as reloads nothing, a message from any other frame is ignored,
// and closing reloads once more; closing it while it starts the main server
// leaves no server behind.
const fs = require('node:fs');
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor, sleep, processExists } = require('./harness');
const { clickLater, storedContent } = require('./library_support');
const { fakeMcpServer } = require('./console_support');
const { openMultiAgent, saveScript, createTask, card } = require('./multi_agent_support');

const NAME = '脚本 #1&a=%20中文';

// The page's one status line is soon replaced by the embedded editor's
// automatic start: these wait on what lasts instead.
const selectedScript = (app) => app.evaluate(() => document.getElementById('script-selector').value);
const reloads = (app) => app.evaluate(() => window.__reloads);

describe('multi-agent embedded editor', () => {
  const app = appForSuite();

  it('reloads on its own editor\'s save and on closing, never on a save as or a forged notice', async () => {
    await openMultiAgent(app);
    await saveScript(app, NAME, [{ type: 'comment', text: '第一版' }]);
    await saveScript(app, '诱饵', [{ type: 'comment', text: '别的脚本' }]);
    const id = await createTask(app, { name: '编辑中', script: NAME });
    // Counts every reload the card reports.
    await app.evaluate((taskId) => {
      window.__reloads = 0;
      const status = document.getElementById(`footer-status-${taskId}`);
      new MutationObserver(() => { if (status.textContent.startsWith('已重载脚本: ')) window.__reloads += 1; })
        .observe(status, { childList: true, characterData: true, subtree: true });
    }, id);
    await app.click(`#edit-script-${id}`);
    assert.equal(await app.text('#embed-editor-overlay .embed-editor-header span'), `📝 编辑脚本 - ${NAME}`);

    await app.switchToFrame('#embed-editor-overlay iframe');
    try {
      await waitFor('the editor to load the script', 20000, async () => (await selectedScript(app)) === NAME, 100);
      await app.switchToFrame(null);
      await app.screenshot('multi-agent-embedded-editor');
      await app.switchToFrame('#embed-editor-overlay iframe');
      await app.click('#script-save-btn');
    } finally {
      await app.switchToFrame(null);
    }
    await waitFor('the reload', 10000, async () => (await reloads(app)) >= 1, 100);
    await app.switchToFrame('#embed-editor-overlay iframe');
    try {
      await clickLater(app, '#script-saveas-btn');
      await app.acceptDialog('另存的脚本');
      // The editor shows the copy once it is stored, right where a notice of it would go out.
      await waitFor('the copy stored and shown', 10000, async () => (await selectedScript(app)) === '另存的脚本', 100);
    } finally {
      await app.switchToFrame(null);
    }
    assert.notEqual(await storedContent(app, '另存的脚本'), null);

    // Notices from this page itself and from another frame of our origin
    // arrive, and change nothing.
    await app.evaluate((name) => {
      window.__arrived = 0;
      window.addEventListener('message', (event) => { if (event.data?.type === 'script-saved') window.__arrived += 1; });
      window.postMessage({ type: 'script-saved', scriptName: name }, '*');
      const other = document.createElement('iframe');
      document.body.appendChild(other);
      other.contentWindow.Function('name', "parent.postMessage({ type: 'script-saved', scriptName: name }, '*')")(name);
    }, NAME);
    await waitFor('both notices', 5000, () => app.evaluate(() => window.__arrived === 2), 50);

    // Closing takes what is stored by then. Its reload comes after any that a
    // save as or a forged notice would have started, so the count tells.
    await app.invoke('db_save_script', { name: NAME, content: JSON.stringify([{ type: 'comment', text: '第二版' }]) });
    await app.click('#embed-editor-close');
    await waitFor('the reload on closing', 10000, () => app.evaluate((i) =>
      document.querySelector(`#script-${i} .step-text`)?.textContent === '第二版', id), 100);
    assert.equal(await reloads(app), 2);
    assert.equal(await app.evaluate(() => !!document.getElementById('embed-editor-overlay')), false);
    const shown = await card(app, id);
    assert.equal(shown.status, `已重载脚本: ${NAME}`);
    assert.deepEqual(await app.evaluate((i) => [...document.querySelectorAll(`#script-${i} .step-text`)].map((n) => n.textContent), id), ['第二版']);
  });
});

// Whether the fake server has read an initialize request.
const initializeReceived = (fake) => fs.existsSync(fake.env.FAKE_MCP_LOG)
  && fs.readFileSync(fake.env.FAKE_MCP_LOG, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
    .some((event) => event.event === 'received' && JSON.parse(event.line).method === 'initialize');

describe('multi-agent embedded editor closed while its server starts', () => {
  // The main server takes its time to answer initialize, so the editor's
  // automatic start is still in flight when the editor closes.
  const INITIALIZE_MS = 4000;
  const fake = fakeMcpServer({ initialize: [{ sleep_ms: INITIALIZE_MS }, { default: true }] });
  const app = appForSuite({ env: fake.env });

  it('the start is called off: no main server runs on behind the closed editor', async () => {
    try {
      await openMultiAgent(app);
      await saveScript(app, 'edited', [{ type: 'comment', text: 'x' }]);
      const id = await createTask(app, { name: 'E', script: 'edited' });
      await app.click(`#edit-script-${id}`);
      const [server] = await waitFor('the editor\'s automatic start', 20000, () => fake.processes().length > 0 && fake.processes());
      // The start is under way once its server has the initialize it answers late.
      await waitFor('the initialize to reach the server', 20000, () => initializeReceived(fake), 50);
      await app.screenshot('multi-agent-editor-server-starting');
      await app.click('#embed-editor-close');
      await waitFor('the start to be called off', 3000, () => !processExists(server), 50);
      await sleep(INITIALIZE_MS);
      assert.deepEqual(await app.invoke('mcp_server_status'), { ok: true, value: 'stopped' });
      assert.deepEqual(fake.processes().filter(processExists), []);
    } finally {
      fake.remove();
    }
  });
});
