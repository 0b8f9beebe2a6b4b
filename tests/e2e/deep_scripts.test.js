'use strict';
// Scripts nested deeper than the page takes are refused wherever they enter
// the single-agent page (the last used script at the start, the address, the
// selector, source mode) and stay stored as they were; a script at the limit
// is drawn, run and written out. The limit counts nested loops and
// conditions, whether their bodies are empty or absent. How quickly is the
// benchmark's (bench/deep_script_bench.js).
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor } = require('./harness');
const { waitForServerRunning } = require('./console_support');
const {
  openLibrary, libraryState, waitForStatus, chooseLater, outputCards, pageAddress, nestedScriptText, saveScriptText,
  storedContent,
} = require('./library_support');
const { loadScript, runToEnd, rowMarks } = require('./runner_support');
const { pointIn, dragTreeItem, stepItem, row } = require('./script_editor_support');
const { MAX_SCRIPT_DEPTH, TOO_DEEP } = require('../../dist/common/steps.js');
const { NESTING_LIMIT } = require('../../dist/common/script_moves.js');

const DEEP = 10000;
const REFUSED = `加载脚本失败: ${TOO_DEEP}`;

// Waits until the status is `text`.
const statusShown = (app, text) => waitForStatus(app, new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));

// Waits until the script `name` is loaded: its status may already be replaced
// by the automatic start's.
const scriptLoaded = (app, name) =>
  waitFor(`the script ${name} to load`, 20000, async () => (await libraryState(app)).selected === name, 100);

// Waits until an output card says that `name` was refused (the start may go
// on to load another script).
async function refusalCardShown(app, name) {
  await waitFor(`the refusal of ${name}`, 20000, async () => {
    const card = (await outputCards(app)).find((c) => c.send === `加载脚本: ${name}`);
    return card && card.ret === REFUSED && card.isError;
  }, 100);
}

// The edited script as source mode shows it, source mode left without change.
async function sourceScript(app) {
  await app.click('#script-mode-btn');
  const text = await app.evaluate(() => document.getElementById('script-source-text').value);
  await app.click('#script-source-cancel');
  return JSON.parse(text);
}


describe('deep scripts', () => {
  const app = appForSuite();

  it('a stored script nested 10,000 levels is refused wherever it is opened, and kept as stored', async () => {
    await openLibrary(app);
    const content = nestedScriptText(DEEP);
    await saveScriptText(app, 'deep', content);
    await app.evaluate(() => localStorage.setItem('lastScriptName', 'deep'));

    // The start with it as the last used script.
    await app.navigate(pageAddress());
    await refusalCardShown(app, 'deep');
    await waitFor('the start to end', 20000, async () => {
      const { selected, status } = await libraryState(app);
      return selected !== '' || status === REFUSED;
    }, 100);
    await app.screenshot('deep-script-refused-at-start');
    // The page answers: a step goes in and is drawn.
    const rows = (await libraryState(app)).rows;
    await app.click('#script-add-wait-btn');
    assert.equal((await libraryState(app)).rows, rows + 1);

    // The selector.
    await chooseLater(app, 'deep');
    await app.acceptDialog();
    await waitForStatus(app, new RegExp(`^${REFUSED}$`));
    assert.equal((await libraryState(app)).rows, rows + 1);

    // The address (the embedded editor opens a task's script so).
    await app.navigate(pageAddress({ script: 'deep', embed: '1' }));
    await statusShown(app, REFUSED);
    assert.equal(await storedContent(app, 'deep'), content);
  });

  it('source mode refuses text nested 10,000 levels and keeps the script', async () => {
    await openLibrary(app, {}, { scripts: 0 });
    // The automatic start writes the status line when it ends.
    await waitForServerRunning(app);
    await loadScript(app, [{ type: 'comment', text: '原脚本', async: false }]);
    await app.click('#script-mode-btn');
    await app.evaluate((text) => { document.getElementById('script-source-text').value = text; }, nestedScriptText(DEEP));
    await app.click('#script-source-apply');
    assert.equal((await libraryState(app)).status, `脚本源码解析错误: ${TOO_DEEP}`);
    assert.equal(await app.evaluate(() => document.getElementById('script-source').style.display), '');
    await app.click('#script-source-cancel');
    assert.equal((await libraryState(app)).rows, 1);
  });

  it(`a script of ${MAX_SCRIPT_DEPTH} nested loops is drawn, run, written out and opened again`, async () => {
    await openLibrary(app, {}, { scripts: 0 });
    await app.click('#script-mode-btn');
    await app.evaluate((text) => { document.getElementById('script-source-text').value = text; }, nestedScriptText(MAX_SCRIPT_DEPTH));
    await app.click('#script-source-apply');
    assert.equal((await libraryState(app)).status, '脚本源码应用成功');
    assert.equal((await libraryState(app)).rows, MAX_SCRIPT_DEPTH + 1);
    await app.screenshot('deep-script-at-limit');

    // A run starts the server first when the page's own start has not.
    await waitForServerRunning(app);
    assert.equal(await runToEnd(app), '脚本执行完成');
    assert.deepEqual(new Set(await rowMarks(app)), new Set(['done']));

    await app.click('#script-mode-btn');
    assert.equal(JSON.parse(await app.evaluate(() => document.getElementById('script-source-text').value)).length, 1);
    await app.click('#script-mode-btn');

    await saveScriptText(app, 'at-limit', nestedScriptText(MAX_SCRIPT_DEPTH));
    await app.evaluate(() => localStorage.setItem('lastScriptName', 'at-limit'));
    await app.navigate(pageAddress());
    await scriptLoaded(app, 'at-limit');
    assert.equal((await libraryState(app)).rows, MAX_SCRIPT_DEPTH + 1);
  });

  it(`${MAX_SCRIPT_DEPTH} nested loops load from source and library with an empty or absent innermost body; one more never`, async () => {
    const cases = [
      { loops: MAX_SCRIPT_DEPTH, body: '[]', loads: true },
      { loops: MAX_SCRIPT_DEPTH, body: null, loads: true },
      { loops: MAX_SCRIPT_DEPTH + 1, body: '[]', loads: false },
      { loops: MAX_SCRIPT_DEPTH + 1, body: null, loads: false },
    ].map((c) => ({ ...c, name: `loops-${c.loops}-${c.body === null ? 'no-body' : 'empty-body'}`, text: nestedScriptText(c.loops, c.body) }));
    await openLibrary(app, {}, { scripts: 0 });
    for (const { name, text } of cases) await saveScriptText(app, name, text);
    await openLibrary(app, {}, { scripts: 0 });
    // The automatic start writes the status line when it ends.
    await waitForServerRunning(app);
    for (const { name, text, loads, loops } of cases) {
      await app.click('#script-clear-btn');
      await chooseLater(app, name);
      await waitForStatus(app, new RegExp(`^(已加载脚本: ${name}|${REFUSED})$`));
      assert.deepEqual(await libraryState(app).then((s) => [s.status, s.rows]),
        loads ? [`已加载脚本: ${name}`, loops] : [REFUSED, 0], name);

      await app.click('#script-clear-btn');
      await app.click('#script-mode-btn');
      await app.evaluate((t) => { document.getElementById('script-source-text').value = t; }, text);
      await app.click('#script-source-apply');
      assert.deepEqual(await libraryState(app).then((s) => [s.status, s.rows]),
        loads ? ['脚本源码应用成功', loops] : [`脚本源码解析错误: ${TOO_DEEP}`, 0], name);
      if (!loads) await app.click('#script-source-cancel');
      assert.equal(await storedContent(app, name), text, name);
    }
  });

  it(`drops on the innermost of ${MAX_SCRIPT_DEPTH} nested loops: a loop is refused and changes nothing, a step goes in and the saved script loads`, async () => {
    const wait = { type: 'wait', seconds: 2, secondsMax: '', async: false, status: '' };
    const text = nestedScriptText(MAX_SCRIPT_DEPTH, null);
    await openLibrary(app, {}, { scripts: 0 });
    await saveScriptText(app, 'limit-drop', text);
    await app.navigate(pageAddress({ script: 'limit-drop' }));
    await scriptLoaded(app, 'limit-drop');
    // The automatic start writes the status line when it ends.
    await waitForServerRunning(app);
    // The innermost loop has no body member: its row's lower half takes a drop into its body.
    const innermost = row(Array(MAX_SCRIPT_DEPTH).fill('0').join('/steps/'));
    const dropOnBody = async (kind) => {
      await app.evaluate((s) => document.querySelector(s).scrollIntoView({ block: 'nearest', inline: 'nearest' }), innermost);
      await dragTreeItem(app, stepItem(kind), () => pointIn(app, innermost, { dy: 4 }));
    };

    await dropOnBody('loop');
    assert.equal((await libraryState(app)).status, NESTING_LIMIT);
    await app.screenshot('deep-script-drop-refused');
    assert.deepEqual(await sourceScript(app), JSON.parse(text));

    await dropOnBody('wait');
    assert.deepEqual(await sourceScript(app), JSON.parse(nestedScriptText(MAX_SCRIPT_DEPTH, JSON.stringify([wait]))));
    await app.click('#script-save-btn');
    await waitForStatus(app, /^脚本 'limit-drop' 已更新$/);
    await app.navigate(pageAddress({ script: 'limit-drop' }));
    await scriptLoaded(app, 'limit-drop');
    assert.equal((await libraryState(app)).rows, MAX_SCRIPT_DEPTH + 1);
  });
});
