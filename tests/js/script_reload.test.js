'use strict';
// A multi-agent task reloads its script from the library after the embedded
// editor saves or closes; answers may come back out of order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { initScriptEditing } = require('../../dist/agent_ex/script_editing.js');

const settle = () => new Promise((resolve) => setImmediate(resolve));
const stored = (text) => JSON.stringify({ name: 's', content: JSON.stringify([{ type: 'comment', text }]) });

test('of two reloads in flight, the one asked last decides the steps and the status, whatever answers first', async () => {
  // [label, answers to the two loads in the order they come, steps after, status after]
  const cases = [
    ['the newer answer first', [[1, stored('v3')], [0, stored('v2')]], ['v3'], '已重载脚本: s'],
    ['the older answer first', [[0, stored('v2')], [1, stored('v3')]], ['v3'], '已重载脚本: s'],
    ['the older one fails after', [[1, stored('v3')], [0, null]], ['v3'], '已重载脚本: s'],
  ];
  for (const [label, answers, steps, status] of cases) {
    const task = { id: 'T', scriptName: 's', scriptItems: [] };
    const loads = [];
    const statuses = [];
    const page = {
      state: { tasks: { T: task } },
      invoke: () => new Promise((resolve, reject) => loads.push({ resolve, reject })),
      liveTask: (id) => page.state.tasks[id] ?? null,
      renderScriptList: () => {},
      setStatus: (id, text) => statuses.push(text),
    };
    initScriptEditing(page);
    const reloads = [page.reloadScript('T'), page.reloadScript('T')];
    for (const [index, answer] of answers) {
      if (answer === null) loads[index].reject('数据库已关闭');
      else loads[index].resolve(answer);
      await settle();
    }
    await Promise.all(reloads);
    assert.deepEqual(task.scriptItems.map((step) => step.text), steps, label);
    assert.deepEqual(statuses, [status], label);
  }
});
