'use strict';
// A task created with a script that does not load: the card says why once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { initTaskCreation } = require('../../dist/agent_ex/task_creation.js');

// The page's task creation over a backend whose db_load_script answers `load()`.
function creationPage(load) {
  const shown = { statuses: [], outputs: [] };
  const page = {
    state: { tasks: {}, taskCounter: 0 },
    els: { createTaskBtn: new EventTarget(), createFromScriptBtn: new EventTarget() },
    invoke: async (command) => {
      assert.equal(command, 'db_load_script');
      return load();
    },
    addCard: () => {},
    setStatus: (id, text) => shown.statuses.push(text),
    addOutput: (id, send, ret, isError) => shown.outputs.push({ send, ret, isError }),
    startMcp: async () => {},
  };
  initTaskCreation(page);
  return { page, shown };
}

test('a script that fails to load at task creation: one prefix in the status, the reason in the output', async () => {
  const backend = "加载脚本 'x' 失败: Query returned no rows";
  // [label, what db_load_script does, status, output's return]
  const cases = [
    ['the database refuses the load', () => Promise.reject(backend), backend, `❌ ${backend}`],
    ['no database', () => Promise.reject('数据库未初始化'), '加载脚本失败: 数据库未初始化', '❌ 数据库未初始化'],
    ['content that is no script', () => JSON.stringify({ content: '[{"type":"loop","steps":"x"}]' }),
      '加载脚本失败: 脚本内容不是步骤数组', '❌ 脚本内容不是步骤数组'],
  ];
  for (const [label, load, status, ret] of cases) {
    const { page, shown } = creationPage(load);
    const id = await page.createTask({ name: 't', script: 'x' });
    assert.deepEqual(shown.statuses, [status], label);
    assert.deepEqual(shown.outputs, [{ send: '📜 加载脚本: x', ret, isError: true }], label);
    assert.equal(page.state.tasks[id].scriptName, 'x', label);
  }
});
