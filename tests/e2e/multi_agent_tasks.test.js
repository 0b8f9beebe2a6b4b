'use strict';
// The multi-agent page's task handling: the create dialog and the JSON
// editor, deleting a running task and one whose start is pending, two
// browsers refused one profile folder, and the seeded examples.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor, sleep } = require('./harness');
const {
  openMultiAgent, saveScript, createTask, card, waitForCard, startTask, processesWith,
} = require('./multi_agent_support');

const MULTI_EXAMPLES = ['百度读取源码与输入框监控', '设置变量示例', '打印变量示例', '时间判断示例', '本地时间判断示例'];
const AGENT_ADDS = ['测试发送js脚本', '随机循环和变量测试', '变量前缀完整演示', '时间段判断等待示例', 'JS修改全局变量示例', '浏览器JS示例'];

// `loops` loops one inside the other, the innermost with an empty body, as JSON.
const deep = (loops) => `${'[{"type":"loop","steps":'.repeat(loops)}[]${'}]'.repeat(loops)}`;

async function scriptNames(app) {
  const listed = await app.invoke('db_list_scripts');
  return JSON.parse(listed.value).map((row) => row.name);
}

describe('multi-agent tasks', () => {
  const app = appForSuite();
  // The text of a task card's step list.
  const steps = (id) => app.evaluate((i) => document.getElementById(`script-${i}`).textContent, id);

  it('a fresh library gets the five examples; the single-agent page then adds its six, not the search example', async () => {
    await openMultiAgent(app);
    await waitFor('the five examples', 20000, async () => (await scriptNames(app)).length === 5);
    assert.deepEqual((await scriptNames(app)).sort(), [...MULTI_EXAMPLES].sort());
    await app.navigate('agent/index.html');
    await app.waitForPage('agent/index.html');
    await waitFor('the six more', 20000, async () => (await scriptNames(app)).length === 11);
    assert.deepEqual((await scriptNames(app)).sort(), [...MULTI_EXAMPLES, ...AGENT_ADDS].sort());
  });

  it('creates from the dialog with a script\'s settings; the JSON editor refuses what is not a step array', async () => {
    await saveScript(app, '带设置的脚本', [{ type: 'comment', text: 'x' }]);
    await app.invoke('db_save_script', {
      name: '带设置的脚本', content: '[{"type":"comment","text":"x"}]', projectId: 'p-settings', windowX: 0, windowY: 0,
      windowWidth: 1280, windowHeight: 720, userAgent: 'UA/1',
    });
    await openMultiAgent(app);
    await app.click('#create-task-btn');
    await waitFor('the dialog', 10000, () => app.evaluate(() => !!document.getElementById('new-ok')));
    await app.evaluate(() => {
      const select = document.getElementById('new-script');
      select.value = '带设置的脚本';
      select.dispatchEvent(new Event('change'));
      document.querySelector('.advanced').open = true;
    });
    const fields = await app.evaluate(() => ['new-name', 'new-project-id', 'new-window-x', 'new-window-y', 'new-window-width', 'new-window-height', 'new-user-agent']
      .map((id) => document.getElementById(id).value));
    assert.deepEqual(fields, ['任务 1', 'p-settings', '0', '0', '1280', '720', 'UA/1']);
    await app.screenshot('multi-agent-create-dialog');
    // A click on the dark area cancels without using a number.
    await app.evaluate(() => document.getElementById('dialog-overlay').click());
    assert.equal(await app.evaluate(() => document.getElementById('dialog-overlay').style.display), 'none');

    const id = await createTask(app, { name: '<b>无脚本</b>' });
    assert.match(id, /^task_\d+_1$/);
    assert.equal(await app.evaluate((i) => document.getElementById(`name-${i}`).value, id), '<b>无脚本</b>');
    await app.click(`#edit-script-${id}`);
    await app.evaluate(() => { document.getElementById('edit-textarea').value = '{}'; });
    await app.click('#edit-apply');
    assert.equal(await app.dialogText(), 'JSON解析失败: 必须是数组');
    await app.acceptDialog();
    await app.evaluate(() => { document.getElementById('edit-textarea').value = '[{"type":"loop","steps":[null]}]'; });
    await app.click('#edit-apply');
    assert.match(await app.dialogText(), /^JSON解析失败: 每个步骤/);
    await app.acceptDialog();
    await app.evaluate(() => {
      document.getElementById('edit-textarea').value = JSON.stringify([
        { type: 'comment', text: '<img src=x onerror=alert(1)>' }, { type: 'wait', seconds: 1 }], null, 2);
    });
    await app.screenshot('multi-agent-json-editor');
    await app.click('#edit-apply');
    await waitForCard(app, id, 'the update', (c) => c.status === '脚本已更新', 5000);
    assert.deepEqual(await app.evaluate((i) => [...document.querySelectorAll(`#script-${i} .step-text`)].map((n) => n.textContent), id),
      ['<img src=x onerror=alert(1)>', '等待 1秒']);
    assert.equal(await app.evaluate(() => document.querySelectorAll('#task-container img').length), 0);
  });

  it('a corrupt or too deep script is refused at creation, on reload and in the JSON editor, with the reason on the card', async () => {
    const stored = [['坏脚本', '[{"type":"loop","steps":"x"}]', '脚本内容不是步骤数组'], ['深脚本', deep(10000), '脚本嵌套超过100层，未载入']];
    for (const [name, content] of stored) {
      const saved = await app.invoke('db_save_script', { name, content });
      assert.ok(saved.ok, saved.error);
    }
    await openMultiAgent(app);
    // The page answers a timer: a reading that never ends would hold it.
    const pageAnswers = () => app.evaluate(() => new Promise((resolve) => setTimeout(() => resolve(true), 0)));
    for (const [name, , reason] of stored) {
      const id = await createTask(app, { name, script: name });
      const refused = await waitForCard(app, id, 'the refusal', (c) => c.entries.length > 0, 5000);
      assert.equal(refused.status, `加载脚本失败: ${reason}`, name);
      assert.deepEqual(refused.entries, [{ send: `📜 加载脚本: ${name}`, ret: `❌ ${reason}`, isError: true }], name);
      assert.equal(await steps(id), '无脚本步骤', name);
      await app.click(`#reload-script-${id}`);
      await waitForCard(app, id, 'the reload', (c) => c.status === `重载失败: ${reason}`, 5000);
      assert.equal(await steps(id), '无脚本步骤', name);
      assert.equal(await pageAnswers(), true, `${name}: the page answers`);
    }
    await app.screenshot('multi-agent-refused-script');

    const free = await createTask(app, { name: 'JSON' });
    await app.click(`#edit-script-${free}`);
    await app.evaluate((text) => { document.getElementById('edit-textarea').value = text; }, deep(10000));
    await app.click('#edit-apply');
    assert.equal(await app.dialogText(), 'JSON解析失败: 脚本嵌套超过100层，未载入');
    await app.acceptDialog();
    await app.click('#edit-cancel');
    assert.equal(await steps(free), '无脚本步骤');
  });

  it('the nesting limit counts loops with empty bodies: 100 load at creation, on reload and in the JSON editor, 101 nowhere', async () => {
    const reason = '脚本嵌套超过100层，未载入';
    await openMultiAgent(app);
    for (const [loops, loads] of [[100, true], [101, false]]) {
      const name = `${loops}层循环`;
      const saved = await app.invoke('db_save_script', { name, content: deep(loops) });
      assert.ok(saved.ok, saved.error);
      const id = await createTask(app, { name, script: name });
      await waitForCard(app, id, 'the load', (c) => c.status === (loads ? '就绪' : `加载脚本失败: ${reason}`), 5000);
      assert.equal(await steps(id) === '无脚本步骤', !loads, name);
      await app.click(`#reload-script-${id}`);
      await waitForCard(app, id, 'the reload', (c) => c.status === (loads ? `已重载脚本: ${name}` : `重载失败: ${reason}`), 5000);

      const free = await createTask(app, { name: `JSON ${loops}` });
      await app.click(`#edit-script-${free}`);
      await app.evaluate((text) => { document.getElementById('edit-textarea').value = text; }, deep(loops));
      await app.click('#edit-apply');
      if (loads) {
        await waitForCard(app, free, 'the JSON editor', (c) => c.status === '脚本已更新', 5000);
      } else {
        assert.equal(await app.dialogText(), `JSON解析失败: ${reason}`);
        await app.acceptDialog();
        await app.click('#edit-cancel');
      }
      assert.equal(await steps(free) === '无脚本步骤', !loads, `JSON ${loops}`);
    }
    await app.screenshot('multi-agent-nesting-limit');
  });

  it('deleting a running task: the page stays responsive, the run ends and the backend no longer knows the task', async () => {
    await saveScript(app, '无尽循环', [{ type: 'loop', times: -1, steps: [] }]);
    const id = await createTask(app, { name: '删除中', script: '无尽循环', mode: 'new-tab', projectId: '' });
    await startTask(app, id);
    await app.click(`#run-${id}`);
    await waitForCard(app, id, 'the loop to run', (c) => c.status.startsWith('循环第'), 10000);
    // A loop that never gave the page a turn would hold this timer for ever.
    assert.equal(await app.evaluate(() => new Promise((resolve) => setTimeout(() => resolve(true), 0))), true);
    await app.click(`#delete-${id}`);
    assert.equal(await app.dialogText(), '该任务MCP正在运行，确定要停止并删除吗？');
    await app.acceptDialog();
    await waitForCard(app, id, 'the card to go', (c) => !c.exists, 30000);
    const call = await app.invoke('mcp_instance_execute', { instanceId: id, command: '{"name":"browser_tabs","arguments":{"action":"list"}}' });
    assert.deepEqual(call, { ok: false, error: `实例 ${id} 未注册`, errorType: 'string' });
  });

  it('a second browser on the same profile is refused at once; deleting a task whose start is pending leaves no browser', async () => {
    await openMultiAgent(app);
    const first = await createTask(app, { name: '先启动', projectId: 'same-profile' });
    const second = await createTask(app, { name: '后启动', projectId: 'same-profile' });
    await app.click(`#mcp-start-${first}`);
    assert.equal(await app.evaluate((i) => document.getElementById(`mcp-start-${i}`).disabled, first), true);
    await app.click(`#mcp-start-${second}`);
    const refused = await waitForCard(app, second, 'the refusal', (c) => c.status === 'MCP启动失败', 5000);
    assert.equal(refused.entries.at(-1).isError, true);
    assert.match(refused.entries.at(-1).ret, new RegExp(`^❌ 项目ID same-profile 的浏览器目录正被任务「先启动」\\(${first}\\) 使用`));

    await app.click(`#delete-${first}`);
    await app.acceptDialog();
    await waitForCard(app, first, 'the card to go', (c) => !c.exists, 90000);
    await sleep(500);
    // This program's own profile folder: other programs on the machine may use the same name.
    assert.deepEqual(processesWith(`${app.root}/localappdata/Quorvatellix/User_Data_same-profile`), []);
    // The profile is free again.
    await startTask(app, second);
    // A navigation the browser could not make is a failure in the card.
    await app.click(`#open-browser-${second}`);
    assert.equal(await app.dialogText(), '输入要打开的URL：');
    await app.dismissDialog();
    await app.click(`#open-browser-${second}`);
    const address = 'http://127.0.0.1:9/nowhere';
    await app.acceptDialog(address);
    const failed = await waitForCard(app, second, 'the navigation', (c) => c.entries.at(-1).send === `🌐 打开: ${address}`, 60000);
    assert.equal(failed.entries.at(-1).isError, true);
    assert.match(failed.entries.at(-1).ret, /^❌ ### Error\n.*net::ERR_/s);
  });

  it('variables popup: the task tab spans the tasks\' stores; adding goes to the first task, every change redraws the panels on view', async () => {
    await openMultiAgent(app);
    const listed = () => app.evaluate(() => [...document.querySelectorAll('#gvp-body .var-item')]
      .map((row) => `${row.querySelector('.var-key').textContent}=${row.querySelector('.var-value').textContent}`));
    const add = (key, value) => app.evaluate((k, v) => {
      document.getElementById('gvp-key').value = k;
      document.getElementById('gvp-value').value = v;
      document.getElementById('gvp-add').click();
    }, key, value);
    await app.click('#global-vars-btn');
    await app.click('#global-vars-popup .gvp-tab[data-tab="task"]');
    await add('nobody', 'x');
    assert.equal(await app.text('#gvp-body'), '暂无任务变量');

    const first = await createTask(app, { name: '甲' });
    await createTask(app, { name: '乙' });
    await add('@@.city', '<b>北京</b>');
    assert.deepEqual(await listed(), ['@.city=<b>北京</b>']);
    const panel = await card(app, first);
    assert.equal(panel.vars, '📌 任务变量(@.)@.city<b>北京</b>');
    await app.click('#global-vars-popup .gvp-tab[data-tab="global"]');
    await add('@.g', '1');
    assert.deepEqual(await listed(), ['@@@.g=1']);
    // The global store is every card's: the panel on view shows the new one at once.
    assert.equal((await card(app, first)).vars, '📌 任务变量(@.)@.city<b>北京</b>🌐 全局变量(@@@.)@@@.g1');
    await app.click('#global-vars-popup .gvp-tab[data-tab="task"]');
    await app.evaluate(() => document.querySelector('#gvp-body .var-delete-btn').click());
    assert.equal(await app.text('#gvp-body'), '暂无任务变量');
    assert.equal((await card(app, first)).vars, '🌐 全局变量(@@@.)@@@.g1');
  });
});
