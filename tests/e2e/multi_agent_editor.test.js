'use strict';
// The single-agent page as a task's embedded editor: the right script opens
// by a name with URL and CJK characters, a save reloads the task's script
// once, a save as reloads nothing, a message from any other frame is ignored,
// and closing reloads once more; closing it while it starts the main server
// leaves no server behind.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor, sleep, processExists } = require('./harness');
const { clickLater, waitForStatus } = require('./library_support');
const { fakeMcpServer } = require('./console_support');
const { openMultiAgent, saveScript, createTask, card } = require('./multi_agent_support');

const NAME = '脚本 #1&a=%20中文';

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
      await waitForStatus(app, /^已加载脚本: /);
      assert.equal(await app.evaluate(() => document.getElementById('script-selector').value), NAME);
      await app.switchToFrame(null);
      await app.screenshot('multi-agent-embedded-editor');
      await app.switchToFrame('#embed-editor-overlay iframe');
      await app.click('#script-save-btn');
      await waitForStatus(app, /已更新$/);
      await clickLater(app, '#script-saveas-btn');
      await app.acceptDialog('另存的脚本');
      await waitForStatus(app, /^脚本 '另存的脚本' 已保存$/);
    } finally {
      await app.switchToFrame(null);
    }
    await waitFor('the reload', 5000, () => app.evaluate(() => window.__reloads === 1));

    // Notices from this page itself and from another frame of our origin
    // arrive, and change nothing.
    const arrived = await app.evaluate((name) => {
      let count = 0;
      window.addEventListener('message', (event) => { if (event.data?.type === 'script-saved') count += 1; });
      window.postMessage({ type: 'script-saved', scriptName: name }, '*');
      const other = document.createElement('iframe');
      document.body.appendChild(other);
      other.contentWindow.Function('name', "parent.postMessage({ type: 'script-saved', scriptName: name }, '*')")(name);
      return new Promise((resolve) => setTimeout(() => resolve(count), 500));
    }, NAME);
    assert.equal(arrived, 2);
    assert.equal(await app.evaluate(() => window.__reloads), 1);

    // Closing takes what is stored by then.
    await app.invoke('db_save_script', { name: NAME, content: JSON.stringify([{ type: 'comment', text: '第二版' }]) });
    await app.click('#embed-editor-close');
    await waitFor('the reload on closing', 5000, () => app.evaluate(() => window.__reloads === 2));
    assert.equal(await app.evaluate(() => !!document.getElementById('embed-editor-overlay')), false);
    const shown = await card(app, id);
    assert.equal(shown.status, `已重载脚本: ${NAME}`);
    assert.deepEqual(await app.evaluate((i) => [...document.querySelectorAll(`#script-${i} .step-text`)].map((n) => n.textContent), id), ['第二版']);
  });
});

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
      await app.switchToFrame('#embed-editor-overlay iframe');
      try {
        await waitForStatus(app, /^正在启动MCP服务器\.\.\.$/);
      } finally {
        await app.switchToFrame(null);
      }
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
