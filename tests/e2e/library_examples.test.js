'use strict';
// The seeded examples run as stored against a local look-alike of the search
// engine, reached under its real host names through the browser's launch
// arguments typed into the settings form.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite } = require('./harness');
const { waitForServerRunning } = require('./console_support');
const { startSearchSite } = require('./search_site');
const {
  openLibrary, chooseLater, libraryState, runLoadedScript, outputCards, waitForStatus,
} = require('./library_support');

const SEARCH_EXAMPLE = '百度搜索示例';

describe('seeded examples on the look-alike site', () => {
  const app = appForSuite();
  let site;
  before(async () => { site = await startSearchSite(); });
  after(async () => { await site?.close(); });

  // From an empty editor, so that choosing asks nothing.
  async function loadExample(name) {
    await app.click('#script-clear-btn');
    await chooseLater(app, name);
    await waitForStatus(app, new RegExp(`^已加载脚本: ${name}$`));
  }

  it('a fresh database holds exactly the eleven examples; the newest loads', async () => {
    await openLibrary(app);
    const state = await libraryState(app);
    assert.deepEqual([...state.options].sort(), [
      SEARCH_EXAMPLE, '测试发送js脚本', '时间判断示例', '本地时间判断示例', '随机循环和变量测试', '设置变量示例', '打印变量示例',
      '变量前缀完整演示', '时间段判断等待示例', 'JS修改全局变量示例', '浏览器JS示例',
    ].sort());
    assert.equal(state.selected, state.last);
    assert.equal(state.rows > 0, true);
    const stored = await app.invoke('db_list_scripts');
    assert.equal(JSON.parse(stored.value).length, 11);
  });

  it('restarts the server with the look-alike mapping typed into the form', async () => {
    await waitForServerRunning(app);
    await app.click('#stop-mcp-btn');
    await waitForStatus(app, /^MCP服务器已停止$/, 30000);
    await app.evaluate((args) => { document.getElementById('launch-args-input').value = args; }, site.browserArgs());
    await app.click('#start-mcp-btn');
    await waitForStatus(app, /^MCP服务器已启动$/, 90000);
  });

  it('the search example types, searches and follows the sample link', async () => {
    await app.evaluate(() => document.getElementById('clear-output-btn').click());
    await loadExample(SEARCH_EXAMPLE);
    const run = await runLoadedScript(app);
    assert.deepEqual([run.status, run.errors], ['脚本执行完成', []]);
    assert.ok(site.requests.includes('www.baidu.com/s?wd=abc'), site.requests.join(' '));
    assert.ok(site.requests.includes('www.abc.com/'), site.requests.join(' '));
    const cards = await outputCards(app);
    const branch = cards.find((card) => card.send.startsWith('🔍 判断条件'));
    assert.match(branch.ret, /✅ true → 执行if分支/);
    const last = cards.filter((card) => card.send.includes('browser_evaluate')).at(-1);
    assert.match(last.ret, /https:\/\/www\.abc\.com\/news/);
  });

  it('"变量前缀完整演示" captures the button label and splices all three scopes', async () => {
    await app.evaluate(() => document.getElementById('clear-output-btn').click());
    await loadExample('变量前缀完整演示');
    const run = await runLoadedScript(app);
    assert.deepEqual([run.status, run.errors], ['脚本执行完成', []]);
    const returns = (await outputCards(app)).map((card) => card.ret).join('\n');
    for (const text of ['任务变量: 张三', '局部变量: 18', '全局变量: Quorvatellix', '张三今年18岁，使用Quorvatellix',
      '不带前缀: 张三, 18, Quorvatellix', '✅ 用户名验证通过: 张三', '循环第2次 - 张三']) {
      assert.ok(returns.includes(text), text);
    }
    // The popup shows what the run stored.
    await app.click('#global-vars-btn');
    await app.click('#global-vars-popup .gvp-tab[data-tab="task"]');
    const shown = await app.evaluate(() => [...document.querySelectorAll('#gvp-body .var-item')]
      .map((row) => [row.querySelector('.var-key').textContent, row.querySelector('.var-value').textContent]));
    const byKey = new Map(shown);
    assert.equal(byKey.get('@.pageHeading'), '百度一下');
    assert.equal(byKey.get('@.userName'), '张三');
    assert.match(byKey.get('@.hourNow'), /^\d{1,2}$/);
    await app.screenshot('library-variables-popup');
    await app.click('#gvp-close');
  });

  it('"浏览器JS示例" runs its code in the page and writes the referenced text into the box', async () => {
    await app.evaluate(() => document.getElementById('clear-output-btn').click());
    await loadExample('浏览器JS示例');
    const run = await runLoadedScript(app);
    assert.deepEqual([run.status, run.errors], ['脚本执行完成', []]);
    const returns = (await outputCards(app)).filter((card) => card.send === '🌐 浏览器JS').map((card) => card.ret).join('\n');
    for (const text of ['百度一下，你就知道', '已滚动到底部', '新闻 -> https://www.baidu.com/news', '背景色已修改', '已输入: Playwright']) {
      assert.ok(returns.includes(text), text);
    }
    const box = await app.invoke('execute_mcp_command',
      { command: '{"name":"browser_evaluate","arguments":{"function":"() => document.getElementById(\'kw\').value"}}' });
    assert.match(JSON.parse(box.value).content[0].text, /^### Result\n"Playwright"\n/);
  });
});

// The other page's seeding, run through the shared module in the program.
async function seedAsMultiAgentPage(app) {
  return app.evaluate(async () => {
    const { SEEDINGS, seedExamples } = await import('/common/example_scripts.js');
    return seedExamples(window.__HOST__.core.invoke, SEEDINGS.agentEx);
  });
}

describe('seeding of both pages in either order', () => {
  const app = appForSuite();

  it('the multi-agent page first stores five; the single-agent page then adds six, not the search example', async () => {
    assert.deepEqual(await seedAsMultiAgentPage(app),
      ['百度读取源码与输入框监控', '设置变量示例', '打印变量示例', '时间判断示例', '本地时间判断示例']);
    await openLibrary(app);
    const names = (await libraryState(app)).options;
    assert.equal(names.length, 11);
    assert.equal(names.includes(SEARCH_EXAMPLE), false);
    for (const name of ['测试发送js脚本', '随机循环和变量测试', '变量前缀完整演示', '时间段判断等待示例', 'JS修改全局变量示例', '浏览器JS示例']) {
      assert.ok(names.includes(name), name);
    }
    assert.deepEqual(await seedAsMultiAgentPage(app), []);
  });

  it('after the single-agent page, the multi-agent page adds only its monitor', async () => {
    await app.invoke('db_delete_script', { name: '百度读取源码与输入框监控' });
    for (const name of (await libraryState(app)).options) await app.invoke('db_delete_script', { name });
    await openLibrary(app);
    assert.equal((await libraryState(app)).options.length, 11);
    assert.deepEqual(await seedAsMultiAgentPage(app), ['百度读取源码与输入框监控']);
  });
});
