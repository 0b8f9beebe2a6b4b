'use strict';
// The runner's dialogs on the single-agent page: trial runs from the insert
// dialog, the command dialog's test, the snapshot filter, the element search
// dialog, the variables popup beside a run.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor, sleep } = require('./harness');
const { startLocalSite, openConsole } = require('./console_support');
const { callTool, loadScript, pageValue, runToEnd, tickingCode, tickingQuiet } = require('./runner_support');

const HOSTILE = '<img src=x onerror="top.__pwned=1">"q"';
const LIST_PAGE = `<!DOCTYPE html><meta charset="utf-8"><title>List page</title>
<input id="kw" placeholder="关键词">
${Array.from({ length: 24 }, (_, i) => `<p>item ${i}</p>`).join('\n')}
<button id="s1">搜索</button><a href="#a">高级搜索</a><button>搜索设置</button>
<button id="evil"></button>
<script>document.getElementById('evil').textContent = ${JSON.stringify(HOSTILE)};</script>`;

async function openInsertDialog(app, kind) {
  await app.evaluate((k) => document.querySelector(`.tree-step-item[data-step-type="${k}"]`).scrollIntoView({ block: 'center' }), kind);
  await app.click(`.tree-step-item[data-step-type="${kind}"]`);
  await waitFor(`the ${kind} dialog`, 3000, () => app.evaluate(() => !!document.getElementById('stype-test')));
}

async function setField(app, id, value) {
  await app.evaluate((i, v) => { document.getElementById(i).value = v; }, id, value);
}

const resultText = (app) => app.evaluate(() => document.getElementById('stype-result-text').textContent);

async function trial(app, until) {
  await app.click('#stype-test');
  await waitFor('the trial result', 60000, async () => until(await resultText(app)), 100);
  return resultText(app);
}

async function closeInsertDialog(app) {
  await app.click('#stype-close');
}

// The stores as a page-code trial reads them.
async function storesByTrial(app) {
  await openInsertDialog(app, 'js_exec');
  await setField(app, 'stype-js-code', 'return { task: scriptVars, local: localVars, global: globalVars };');
  const text = await trial(app, (t) => t.startsWith('✅'));
  await closeInsertDialog(app);
  return JSON.parse(text.slice(text.indexOf('返回值:\n') + '返回值:\n'.length));
}

describe('runner dialogs', () => {
  const app = appForSuite();
  let site;

  before(async () => {
    site = await startLocalSite({ '/list': LIST_PAGE });
    await openConsole(app);
    await callTool(app, 'browser_navigate', { url: site.url('/list') });
  });
  after(() => site?.close());

  it('trial runs: a condition, an element search writing what a run writes, the newest result kept', async () => {
    await openInsertDialog(app, 'if');
    await setField(app, 'stype-if-condition', 'document.title === "List page"');
    assert.match(await trial(app, (t) => t !== ''), /^✅ 条件为真 \(true\)\n返回值: /);
    await app.screenshot('runner-trial-result');
    await closeInsertDialog(app);

    await openInsertDialog(app, 'find_element');
    await setField(app, 'stype-find-role', 'button');
    await setField(app, 'stype-find-text', '搜索');
    await setField(app, 'stype-find-index', '1');
    await setField(app, 'stype-find-varname', '@.btn');
    const found = await trial(app, (t) => t.startsWith('✅') || t.startsWith('❌'));
    const ref = /选中: ref=(\S+)/.exec(found)?.[1];
    assert.match(found, /^✅ 找到 2 个匹配元素\n选中: ref=\S+\n角色: button\n文本: 搜索设置\n已存入变量: @\.btn$/);
    await closeInsertDialog(app);
    const { task } = await storesByTrial(app);
    assert.deepEqual(task, { btn: ref, 'btn.__type': 'target', 'btn.__ref': ref });

    // A slow trial started first never overwrites the quicker one after it.
    await openInsertDialog(app, 'wait');
    await setField(app, 'stype-wait-seconds', '2');
    await app.click('#stype-test');
    await setField(app, 'stype-wait-seconds', '0.1');
    assert.equal(await trial(app, (t) => t.startsWith('✅')), '✅ 等待完成 (0.1秒)');
    await sleep(2500);
    assert.equal(await resultText(app), '✅ 等待完成 (0.1秒)');
    await closeInsertDialog(app);
  });

  it('page code of a trial whose dialog closed calls nothing and writes nothing more', async () => {
    const calls = () => pageValue(app, '() => window.__trialCalls ?? 0');
    await openInsertDialog(app, 'js_exec');
    // Every 50 ms: a variable written and a tool call sent, until a call is refused.
    const ticking = { tick: 'trialTick', refused: '__trialRefused', pending: '__trialPending' };
    await setField(app, 'stype-js-code', tickingCode({
      pageFunction: '() => (window.__trialCalls = (window.__trialCalls || 0) + 1)', ...ticking,
    }));
    await app.click('#stype-test');
    await waitFor('the code under way', 30000, async () => (await calls()) >= 3, 100);
    await closeInsertDialog(app);
    // Calls sent before the dialog closed land meanwhile; then the code sends none.
    await tickingQuiet(app, ticking);
    const sent = await calls();
    const tick = (await storesByTrial(app)).global.trialTick;
    assert.equal(await calls(), sent, 'tool calls after the dialog closed');
    assert.equal((await storesByTrial(app)).global.trialTick, tick, 'a write after the dialog closed');
    assert.deepEqual(await app.evaluate(() => window.__trialRefused),
      ['测试已结束，不再写入变量: trialTick', '测试已结束，不再执行命令: execute_mcp_command']);
  });

  // Dialogs whose test shows a long result: each is opened with code that
  // gives 300 lines, tried, and looked at in each of its result tabs.
  const LONG_CODE = "Array.from({ length: 300 }, (_, i) => 'line ' + i).join('\\n')";
  const LONG_RESULT_DIALOGS = [
    {
      name: 'command dialog',
      async open() {
        await app.evaluate(() => document.querySelector('.tree-item[data-command="browser_evaluate"]').scrollIntoView({ block: 'center' }));
        await app.click('.tree-item[data-command="browser_evaluate"]');
        await waitFor('the command dialog', 3000, () => app.evaluate(() => !!document.getElementById('cmd-dialog-input')));
        const long = JSON.stringify({ name: 'browser_evaluate', arguments: { function: `() => ${LONG_CODE}` } });
        await app.evaluate((text) => {
          const input = document.getElementById('cmd-dialog-input');
          input.value = text;
          input.dispatchEvent(new Event('input'));
        }, long);
        await app.click('#cmd-dialog-test');
      },
      result: 'cmd-result-text',
      box: '#command-dialog-overlay .command-dialog',
      buttons: ['cmd-dialog-test', 'cmd-dialog-insert', 'cmd-dialog-close'],
      tabs: ['text', 'preview', 'image'],
      showTab: (tab) => app.click(`.cmd-result-tab[data-mode="${tab}"]`),
      overlay: 'command-dialog-overlay',
    },
    ...['js_exec', 'browser_js'].map((kind) => ({
      name: `${kind} insert dialog`,
      async open() {
        await openInsertDialog(app, kind);
        await setField(app, kind === 'js_exec' ? 'stype-js-code' : 'stype-browser-js-code', `return ${LONG_CODE};`);
        await app.click('#stype-test');
      },
      result: 'stype-result-text',
      box: '#step-type-dialog-overlay .light-dialog',
      buttons: ['stype-test', 'stype-insert', 'stype-close'],
      tabs: ['text'],
      showTab: async () => {},
      overlay: 'step-type-dialog-overlay',
    })),
  ];

  it('variables popup: a row deletes what it shows, never what a run wrote since', async () => {
    const rows = () => app.evaluate(() => [...document.querySelectorAll('#gvp-body .var-item')]
      .map((row) => `${row.querySelector('.var-key').textContent}=${row.querySelector('.var-value').textContent}`));
    const setX = (value) => ({ type: 'setvar', varName: 'x', varValue: value, scope: 'task', async: false });
    await loadScript(app, [setX('one')]);
    assert.equal(await runToEnd(app), '脚本执行完成');
    await app.click('#global-vars-btn');
    await app.click('#global-vars-popup .gvp-tab[data-tab="task"]');
    assert.deepEqual(await rows(), ['@.x=one']);
    // A run while the popup shows the old value.
    await loadScript(app, [setX('two')]);
    assert.equal(await runToEnd(app), '脚本执行完成');
    await app.evaluate(() => document.querySelector('#gvp-body .var-delete-btn').click());
    assert.deepEqual(await rows(), ['@.x=two']);
    await app.click('#gvp-close');
  });

  it('dialogs with a test: their buttons stay in view and usable under a long result, in every result tab', async () => {
    for (const { name, open, result, box, buttons, tabs, showTab, overlay } of LONG_RESULT_DIALOGS) {
      await open();
      await waitFor(`the ${name} result`, 60000, () => app.evaluate((id) => /line 299/.test(document.getElementById(id).textContent), result), 100);
      // Each button lies inside the dialog's box and the window, and is what the pointer meets there.
      const buttonsOutOfView = () => app.evaluate((boxSelector, ids) => {
        const dialog = document.querySelector(boxSelector).getBoundingClientRect();
        return ids.filter((id) => {
          const node = document.getElementById(id);
          const r = node.getBoundingClientRect();
          const inside = r.top >= dialog.top && r.bottom <= dialog.bottom && r.top >= 0 && r.bottom <= innerHeight;
          return !inside || document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) !== node;
        });
      }, box, buttons);
      for (const tab of tabs) {
        await showTab(tab);
        assert.deepEqual(await buttonsOutOfView(), [], `${name}, ${tab}`);
        await app.screenshot(`runner-long-result-${name.replaceAll(' ', '-')}-${tab}`);
      }
      await app.click(`#${buttons.at(-1)}`);
      assert.equal(await app.evaluate((id) => !!document.getElementById(id), overlay), false, name);
    }
  });

  it('snapshot filter: scan, filter as typed, append steps; page text stays text', async () => {
    await loadScript(app, []);
    await app.evaluate(() => document.querySelector('.tree-item[data-command="browser_snapshot"]').scrollIntoView({ block: 'center' }));
    await app.hover('.tree-item[data-command="browser_snapshot"]');
    await waitFor('the snapshot submenu', 3000, () => app.evaluate(() => !!document.querySelector('.submenu-item[data-sub="snapshot_filter_combo"]')));
    await app.click('.submenu-item[data-sub="snapshot_filter_combo"]');
    assert.equal(await app.evaluate(() => document.activeElement.id), 'snapshot-filter-role');
    await app.click('#snapshot-filter-scan');
    await waitFor('the scan', 30000, () => app.evaluate(() => !!document.querySelector('#snapshot-filter-results .sf-count')));
    await app.type('#snapshot-filter-text', '搜索');
    const list = await app.evaluate(() => ({
      count: document.querySelector('#snapshot-filter-results .sf-count').textContent,
      cards: [...document.querySelectorAll('#snapshot-filter-results .snapshot-filter-item .sf-item-text')].map((e) => e.textContent),
      unique: document.querySelector('[data-footer="unique"]').disabled,
    }));
    assert.match(list.count, /^找到 3 \/ \d+ 个元素$/);
    assert.deepEqual(list.cards, ['搜索', '高级搜索', '搜索设置']);
    assert.equal(list.unique, true);
    await app.screenshot('runner-snapshot-filter');
    await app.click('#snapshot-filter-results .snapshot-filter-item[data-index="0"] [data-action="click"]');

    await app.evaluate(() => { document.getElementById('snapshot-filter-text').value = ''; });
    await app.type('#snapshot-filter-role', 'textbox');
    await app.click('#snapshot-filter-results .snapshot-filter-item[data-index="0"] [data-action="click"]');
    await app.evaluate(() => { document.getElementById('snapshot-filter-role').value = ''; });
    await app.type('#snapshot-filter-text', 'onerror');
    const hostile = await app.evaluate(() => [...document.querySelectorAll('#snapshot-filter-results .sf-item-text')].map((e) => e.textContent));
    assert.deepEqual(hostile, [`${'<img src=x onerror="top.__pwned=1">"q"'}`]);
    assert.equal(await app.evaluate(() => window.__pwned ?? null), null);
    await app.click('#snapshot-filter-close');

    await app.click('#script-mode-btn');
    const steps = JSON.parse(await app.evaluate(() => document.getElementById('script-source-text').value));
    await app.click('#script-source-cancel');
    assert.equal(steps.length, 2);
    assert.match(steps[0].command, /^\{"name":"browser_click","arguments":\{"ref":"(f\d+)?e\d+"\}\}$/);
    assert.match(steps[1].command, /^\{"name":"browser_type","arguments":\{"ref":"(f\d+)?e\d+","text":"输入内容"\}\}$/);
  });

  it('element search dialog: a new step, then the same step edited', async () => {
    await loadScript(app, []);
    await app.click('#script-add-find-btn');
    const fields = [['find-role', 'textbox'], ['find-id', 'kw'], ['find-class', ''], ['find-text', ''], ['find-index', '2'], ['find-varname', '@.box']];
    for (const [id, value] of fields) await setField(app, id, value);
    assert.equal(await app.evaluate(() => document.getElementById('find-ok').textContent), '添加');
    await app.screenshot('runner-find-dialog');
    await app.click('#find-ok');
    assert.equal(await app.evaluate(() => document.getElementById('status-text').textContent), '查找元素步骤已添加到脚本区');
    await app.click('#script-mode-btn');
    const [step] = JSON.parse(await app.evaluate(() => document.getElementById('script-source-text').value));
    await app.click('#script-source-cancel');
    assert.deepEqual(step, { type: 'find_element', filters: { role: 'textbox', id: 'kw', selectIndex: 1 }, varName: 'box', status: '' });
    assert.match(await app.text('#script-list .script-item'), /role=textbox, id=kw → @\.box/);
  });
});
