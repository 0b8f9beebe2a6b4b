'use strict';
// One profile folder, one browser: with a task's own browser on a project's
// folder, a tab task whose shared server would take that folder, and the
// script editor ("编辑") whose main server would, on opening or for a run, are
// refused by the backend, and the refusal shows where the start was asked.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite } = require('./harness');
const { waitForStatus } = require('./library_support');
const { openMultiAgent, createTask, waitForCard, startTask } = require('./multi_agent_support');

const PROJECT = 'held-profile';
const heldBy = (id) => `项目ID ${PROJECT} 的浏览器目录正被任务 ${id} 使用，请先停止该任务或改用其他项目ID`;

describe('one profile folder, one server', () => {
  const app = appForSuite();

  it('a tab task and the script editor are refused the folder of a running own browser', async () => {
    await openMultiAgent(app);
    const saved = await app.invoke('db_save_script', { name: '同目录脚本', content: '[{"type":"comment","text":"x"}]', projectId: PROJECT });
    assert.equal(saved.ok, true);
    const own = await createTask(app, { name: '独立浏览器', script: '同目录脚本' });
    await startTask(app, own);
    const tab = await createTask(app, { name: '标签页', script: '同目录脚本', mode: 'new-tab' });

    await app.click(`#mcp-start-${tab}`);
    const refused = await waitForCard(app, tab, 'the refusal', (c) => c.status === 'MCP启动失败', 10000);
    assert.equal(refused.entries.at(-1).isError, true);
    assert.equal(refused.entries.at(-1).ret, `❌ ${heldBy(own)}`);
    await app.screenshot('profile-claims-tab-task-refused');

    await app.click(`#edit-script-${own}`);
    await app.switchToFrame('#embed-editor-overlay iframe');
    try {
      assert.equal((await waitForStatus(app, /^MCP服务器启动失败/)), `MCP服务器启动失败: ${heldBy(own)}`);
      // A run starts the server for itself, and is refused the same way.
      await app.click('#script-run-btn');
      assert.equal((await waitForStatus(app, /^MCP服务器自动启动失败/)), `MCP服务器自动启动失败: ${heldBy(own)}`);
    } finally {
      await app.switchToFrame(null);
    }
    await app.screenshot('profile-claims-editor-refused');
    // Neither refused start left a server behind.
    assert.deepEqual(await app.invoke('mcp_server_status'), { ok: true, value: 'stopped' });
    const call = await app.invoke('mcp_instance_execute', { instanceId: tab, command: '{"name":"browser_tabs","arguments":{"action":"list"}}' });
    assert.deepEqual(call, { ok: false, error: `实例 ${tab} 未注册`, errorType: 'string' });
  });
});
