'use strict';
// The visual script editor of the single-agent page: drags from the function
// tree and between rows with real pointer actions, the step dialogs, source
// mode and the toolbar, hostile texts. The script is read back through source
// mode, the way a user sees it.
const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor } = require('./harness');
const { openConsole } = require('./console_support');
const { clickLater, storedContent, waitForStatus } = require('./library_support');
const { readPng } = require('./png_pixels');
const { pointIn, showTreeItem, dragTreeItem, stepItem, row } = require('./script_editor_support');

const NAVIGATE_TEMPLATE = '{"name":"browser_navigate","arguments":{"url":"https://www.baidu.com"}}';

// The edited script as source mode shows it, source mode left without change.
async function scriptItems(app) {
  const empty = await app.evaluate(() => !!document.querySelector('#script-list .script-empty'));
  if (empty) return [];
  await app.click('#script-mode-btn');
  const text = await app.evaluate(() => document.getElementById('script-source-text').value);
  await app.click('#script-source-cancel');
  return JSON.parse(text);
}

async function sourceText(app) {
  return app.evaluate(() => document.getElementById('script-source-text').value);
}

// Types `text` into source mode and applies it; gives the status line.
async function applySource(app, text) {
  const mode = await app.evaluate(() => document.getElementById('script-source').style.display);
  if (mode === 'none') await app.click('#script-mode-btn');
  await app.evaluate((t) => { document.getElementById('script-source-text').value = t; }, text);
  await app.click('#script-source-apply');
  return status(app);
}

async function status(app) {
  return app.evaluate(() => document.getElementById('status-text').textContent);
}

// Presses at `from` and moves through `points` with the button held; the
// release is left to app.pointerUp(). One action sequence, so every move
// carries the held button.
async function holdDrag(app, from, ...points) {
  let actions = app.driver.actions().move({ x: from.x, y: from.y }).press();
  for (const { x, y } of points) actions = actions.move({ x, y, duration: 30 });
  await actions.perform();
}

async function openEdit(app, path) {
  await app.evaluate((s) => document.querySelector(s).scrollIntoView({ block: 'center' }), row(path));
  await app.hover(row(path), { x: -20 });
  await app.hover(`${row(path)} .script-item-menu-btn`);
  await waitFor('the row menu', 3000, () => app.evaluate((s) => {
    const menu = document.querySelector(`${s} .script-item-actions-menu`);
    return !!menu && getComputedStyle(menu).visibility === 'visible';
  }, row(path)));
  await app.click(`${row(path)} .script-item-action[data-action="edit"]`);
}

describe('script editor', () => {
  const app = appForSuite();

  before(async () => {
    // The automatic server start writes the status line too: let it finish first.
    await openConsole(app);
    await app.evaluate(() => {
      window.__pageErrors = [];
      window.addEventListener('error', (event) => window.__pageErrors.push(String(event.message)));
    });
  });

  it('builds a loop holding a condition by dragging from the function tree', async () => {
    assert.equal(await applySource(app, ''), '脚本源码应用成功');
    await dragTreeItem(app, stepItem('loop'), () => pointIn(app, '#script-list'));
    assert.equal(await status(app), '步骤已添加到脚本区');
    // The lower half of a loop row of ordinary height means its body.
    await dragTreeItem(app, stepItem('if'), () => pointIn(app, row('0'), { fy: 1, dy: -4 }));
    await dragTreeItem(app, '.tree-item[data-command="browser_navigate"]', () => pointIn(app, '.script-nested-if'));
    assert.equal(await status(app), '已将命令添加到if分支中');
    await dragTreeItem(app, stepItem('wait'), () => pointIn(app, '.script-nested-else'));
    await app.screenshot('script-tree-nested');

    assert.deepEqual(await scriptItems(app), [{
      type: 'loop', times: 3, async: false, status: '',
      steps: [{
        type: 'if', condition: '', async: false, status: '',
        steps: [{ type: 'command', command: NAVIGATE_TEMPLATE, async: false, status: '' }],
        elseSteps: [{ type: 'wait', seconds: 2, secondsMax: '', async: false, status: '' }],
      }],
    }]);
    const numbers = await app.evaluate(() => [...document.querySelectorAll('.script-item')].map(
      (r) => `${r.querySelector('.script-item-index').textContent}:${r.dataset.path}`));
    assert.deepEqual(numbers, ['1:0', '2:0/steps/0', '3:0/steps/0/steps/0', '4:0/steps/0/elseSteps/0']);
  });

  it('moves rows with the pointer and shows the drop bar while dragging', async () => {
    const before = await scriptItems(app);
    // Move the wait out of the else branch to the end of the top-level list.
    await app.evaluate(() => document.getElementById('script-list').scrollIntoView({ block: 'center' }));
    await holdDrag(app, await pointIn(app, row('0/steps/0/elseSteps/0'), { fx: 0.75 }),
      await pointIn(app, row('0'), { fx: 0.75, fy: 0.2 }), await pointIn(app, row('0'), { fx: 0.75, fy: 0.1 }));
    const marks = await app.evaluate(() => ({
      bar: !!document.querySelector('#script-list .drop-indicator'),
      ghost: document.querySelector('.script-drag-ghost')?.textContent,
      source: document.querySelectorAll('.script-drag-source').length,
    }));
    assert.deepEqual(marks, { bar: true, ghost: '⏳ 等待 2秒', source: 1 });
    await app.screenshot('script-drag-in-progress');
    await app.pointerUp();
    assert.equal(await status(app), '已移动步骤位置');
    const after = await scriptItems(app);
    assert.deepEqual(after, [before[0].steps[0].elseSteps[0], { ...before[0], steps: [{ ...before[0].steps[0], elseSteps: [] }] }]);
    assert.equal(await app.evaluate(() => document.querySelectorAll('.script-drag-ghost, .drop-indicator').length), 0);

    // A loop dropped onto its own row's lower half changes nothing.
    await app.drag(await pointIn(app, row('1'), { fx: 0.75 }), await pointIn(app, row('1'), { fx: 0.75, fy: 1, dy: -3 }));
    assert.deepEqual(await scriptItems(app), after);
  });

  it('a plain click on a row moves nothing and says nothing', async () => {
    await applySource(app, JSON.stringify([
      { type: 'comment', text: 'first' }, { type: 'comment', text: 'second' },
      { type: 'loop', times: 2, steps: [{ type: 'comment', text: 'inside' }, { type: 'comment', text: 'last' }] },
    ]));
    const before = await scriptItems(app);
    const clicks = [
      ['the first row', row('0'), {}],
      ['a middle row', row('1'), {}],
      ['a loop row\'s upper half', row('2'), { fx: 0.75, fy: 0.25 }],
      ['a row in a body', row('2/steps/0'), {}],
      ['the last row of a body', row('2/steps/1'), {}],
    ];
    for (const [what, selector, at] of clicks) {
      await app.evaluate(() => { document.getElementById('status-text').textContent = '就绪'; });
      await app.evaluate((s) => document.querySelector(s).scrollIntoView({ block: 'center' }), selector);
      const point = await pointIn(app, selector, at);
      await app.driver.actions().move(point).click().perform();
      assert.equal(await status(app), '就绪', what);
      assert.deepEqual(await scriptItems(app), before, what);
    }
  });

  it('cancels a drag whose release never arrives', async () => {
    const before = await scriptItems(app);
    const cases = [
      ['the window loses focus', () => window.dispatchEvent(new Event('blur'))],
      ['the button came up outside the window', () => document.dispatchEvent(
        new MouseEvent('mousemove', { clientX: 5, clientY: 5, buttons: 0, bubbles: true }))],
    ];
    for (const [what, lose] of cases) {
      await holdDrag(app, await pointIn(app, row('0'), { fx: 0.75 }), await pointIn(app, row('1'), { fx: 0.75, fy: 0.9 }));
      await app.evaluate(lose);
      assert.equal(await app.evaluate(() => document.querySelectorAll('.script-drag-ghost, .drop-indicator, .script-drag-source').length), 0, what);
      await app.pointerUp();
      assert.deepEqual(await scriptItems(app), before, what);
    }
  });

  it('edits steps in their dialogs; saving keeps every kind\'s async box', async () => {
    const kinds = [
      { type: 'loop', times: 3, steps: [] }, { type: 'if', condition: 'c', steps: [], elseSteps: [] },
      { type: 'wait', seconds: 2 }, { type: 'snapshot', description: 'd' },
      { type: 'capture', varName: 'v', scope: 'local', command: '{}' }, { type: 'setvar', varName: 'n', varValue: ' x ', scope: 'global' },
      { type: 'comment', text: 'note' }, { type: 'js_exec', code: 'a();' }, { type: 'browser_js', code: 'b();' },
      { type: 'variable', varName: 'name', varValue: 'e22' },
    ].map((step) => ({ ...step, async: true, status: '' }));
    await applySource(app, JSON.stringify(kinds));
    for (let i = 0; i < kinds.length; i++) {
      await openEdit(app, String(i));
      assert.equal(await app.evaluate(() => document.getElementById('edit-step-async').checked), true, kinds[i].type);
      await app.screenshot(`script-edit-dialog-${kinds[i].type}`);
      await app.click('#step-edit-ok');
    }
    const saved = await scriptItems(app);
    assert.deepEqual(saved.map((step) => step.async), kinds.map(() => true));

    // A loop typed -1 is stored as the number; an emptied wait as 2 and ''.
    await openEdit(app, '0');
    await app.evaluate(() => { document.getElementById('edit-loop-times').value = ' -1 '; });
    await app.click('#step-edit-ok');
    await openEdit(app, '2');
    await app.evaluate(() => {
      document.getElementById('edit-wait-seconds').value = '';
      document.getElementById('edit-wait-seconds-max').value = '';
      document.getElementById('edit-step-async').checked = false;
    });
    await app.click('#step-edit-ok');
    const edited = await scriptItems(app);
    assert.deepEqual([edited[0].times, edited[0].timesMax], [-1, '']);
    assert.deepEqual(edited[2], { type: 'wait', seconds: 2, secondsMax: '', async: false, status: '' });
    assert.match(await app.text(row('0')), /次\(∞无限\)/);

    // A loop count stored empty stays empty; only a missing one shows and saves as 3.
    await applySource(app, JSON.stringify([{ type: 'loop', times: '', steps: [] }, { type: 'loop', steps: [] }]));
    const counts = [];
    for (const path of ['0', '1']) {
      await openEdit(app, path);
      counts.push(await app.evaluate(() => document.getElementById('edit-loop-times').value));
      await app.click('#step-edit-ok');
    }
    assert.deepEqual(counts, ['', '3']);
    assert.deepEqual((await scriptItems(app)).map((step) => step.times), ['', '3']);
  });

  it('an edit dialog covers the list under it: the row preview goes, no scrollbar shows through', async () => {
    await applySource(app, JSON.stringify(Array.from({ length: 40 }, (_, i) => ({ type: 'wait', seconds: i }))));
    await openEdit(app, '0');
    assert.equal(await app.evaluate(() => document.querySelectorAll('.script-item-preview').length), 0);
    // The list's top a little below the dialog's, its scrollbar just used: the
    // bar's top end lies under the dialog's heading line.
    const { list, dialog } = await app.evaluate(() => {
      const box = (node) => {
        const r = node.getBoundingClientRect();
        return { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right) };
      };
      const listNode = document.getElementById('script-list');
      const dialogBox = box(document.querySelector('#step-edit-dialog-overlay .light-dialog'));
      window.scrollBy(0, listNode.getBoundingClientRect().top - (dialogBox.top + 4));
      listNode.scrollTop = 20;
      listNode.scrollTop = 0;
      return { list: box(listNode), dialog: dialogBox };
    });
    assert.ok(list.right > dialog.left && list.top >= dialog.top, JSON.stringify({ list, dialog }));
    const shot = readPng(await app.screenshot('script-edit-dialog-over-list'));
    const shown = [];
    for (let y = dialog.top + 6; y < dialog.top + 30; y++) {
      for (let x = list.right - 12; x < list.right; x++) {
        const pixel = shot.rgb(x, y);
        if (pixel.some((channel) => channel !== 255)) shown.push(`${x},${y}: ${pixel}`);
      }
    }
    assert.deepEqual(shown.slice(0, 5), []);
    await app.click('#step-edit-cancel');
  });

  it('inserts steps from each insert dialog', async () => {
    await applySource(app, '');
    const kinds = ['loop', 'if', 'wait', 'snapshot', 'capture', 'setvar', 'find_element', 'comment', 'js_exec', 'browser_js'];
    for (const kind of kinds) {
      await showTreeItem(app, stepItem(kind));
      await app.click(stepItem(kind));
      await waitFor('the insert dialog', 3000, () => app.evaluate(() => !!document.getElementById('step-type-dialog-overlay')));
      await app.screenshot(`script-insert-dialog-${kind}`);
      if (kind === 'capture') {
        await app.evaluate(() => { document.getElementById('stype-capture-varname').value = '@@.price'; });
      }
      await app.click('#stype-insert');
    }
    const inserted = await scriptItems(app);
    assert.deepEqual(inserted.map((step) => step.type), kinds);
    assert.deepEqual(inserted[0], { type: 'loop', times: '3', steps: [], async: false, status: '' });
    assert.deepEqual([inserted[4].varName, inserted[4].scope], ['price', 'task']);
    assert.deepEqual(inserted[6].filters, { selectIndex: '0' });
  });

  it('source mode: round trip, the whole shape checked, toolbar steps shown in the text', async () => {
    const script = [
      { type: 'loop', times: 2, async: false, status: 'done', steps: [{ type: 'comment', text: 'x', async: false, status: '' }] },
      { type: 'wait', seconds: '1', async: true, status: '' },
    ];
    assert.equal(await applySource(app, JSON.stringify(script)), '脚本源码应用成功');
    assert.deepEqual(await scriptItems(app), script);
    assert.equal(await app.evaluate(() => document.querySelector('.script-item[data-path="0"]').classList.contains('done')), true);

    const refused = ['[null]', '{"type":"wait"}', '[{"type":"loop","steps":{}}]', '[{"text":"no type"}]', '[{'];
    for (const text of refused) {
      assert.match(await applySource(app, text), /^脚本源码解析错误: /, text);
      assert.equal(await sourceText(app), text, text);
      await app.click('#script-source-cancel');
      assert.deepEqual(await scriptItems(app), script, text);
    }

    await app.click('#script-mode-btn');
    await app.click('#script-add-wait-btn');
    const shown = JSON.parse(await sourceText(app));
    assert.deepEqual(shown.at(-1), { type: 'wait', seconds: 2, secondsMax: '', async: false, status: '' });
    await app.click('#script-source-apply');
    assert.equal((await scriptItems(app)).length, 3);
  });

  it('source mode: every save stores the text on screen, and a text that is no script is not saved', async () => {
    const wait = (seconds) => ({ type: 'wait', seconds, async: false, status: '' });
    await applySource(app, JSON.stringify([wait(3)]));
    await clickLater(app, '#script-saveas-btn');
    await app.acceptDialog('wait-edit');
    await waitForStatus(app, /^脚本 'wait-edit' 已保存$/);
    const stored = async () => JSON.parse(await storedContent(app, 'wait-edit'));
    const setSource = (text) => app.evaluate((t) => { document.getElementById('script-source-text').value = t; }, text);
    const strip = () => app.evaluate(() => document.getElementById('script-config-display').textContent);
    // The settings dialog saves with a project id of its own, so a refused save shows it was not taken.
    const saveSettings = async (projectId) => {
      await app.click('#script-config-btn');
      await app.evaluate((id) => { document.getElementById('sc-project-id').value = id; }, projectId);
      await app.click('#sc-ok');
    };
    const saves = [
      { path: '💾 保存', press: () => app.click('#script-save-btn'), said: /^脚本 'wait-edit' 已更新$/, shot: 'source-mode-saved' },
      { path: '⚙️ 配置', press: () => saveSettings('p12'), said: /^脚本配置已保存$/, shot: 'source-mode-settings-saved' },
    ];

    // A wait changed from 3 seconds and saved without "应用", through each path that stores the script.
    let seconds = 3;
    await app.click('#script-mode-btn');
    for (const { path, press, said, shot } of saves) {
      const edited = (await sourceText(app)).replace(`"seconds": ${seconds}`, `"seconds": ${seconds + 6}`);
      seconds += 6;
      await setSource(edited);
      await press();
      await waitForStatus(app, said);
      assert.deepEqual(await stored(), [wait(seconds)], path);
      assert.equal(await sourceText(app), edited, path);
      await app.screenshot(shot);
    }
    await app.click('#script-mode-btn');
    assert.deepEqual(await scriptItems(app), [wait(seconds)]);
    assert.match(await strip(), /p12/);

    // A text that is no script: no save stores anything, and each says why where the user is looking.
    await app.click('#script-mode-btn');
    const broken = (await sourceText(app)).replace(`${seconds}`, `${seconds},`);
    await setSource(broken);
    const refusals = [
      { path: '💾 保存', press: () => app.click('#script-save-btn'), word: '保存失败' },
      { path: '📋 另存', press: () => app.click('#script-saveas-btn'), word: '另存失败' },
      { path: '⚙️ 配置', press: () => saveSettings('p99'), word: '保存配置失败', line: '#sc-refusal' },
    ];
    for (const { path, press, word, line } of refusals) {
      await press();
      const reason = new RegExp(`^${word}: 脚本源码解析错误: `);
      assert.match(await status(app), reason, path);
      if (line) assert.match(await app.evaluate((s) => document.querySelector(s).textContent, line), reason, path);
      assert.deepEqual(await stored(), [wait(seconds)], path);
      assert.equal(await sourceText(app), broken, path);
    }
    await app.screenshot('source-mode-settings-save-refused');
    await app.click('#sc-cancel');
    assert.match(await strip(), /p12/);
    await app.screenshot('source-mode-save-refused');
    await app.click('#script-source-cancel');
  });

  it('source mode: every insert path adds to the text as typed, and never touches a text that is no script', async () => {
    const typed = '[{"type":"comment","text":"a]b"}]';
    const broken = typed.slice(0, -1);
    const wait = { type: 'wait', seconds: 2, secondsMax: '', async: false, status: '' };
    const setSource = (text) => app.evaluate((t) => { document.getElementById('script-source-text').value = t; }, text);
    const commandText = '{"name":"browser_snapshot","arguments":{}}';
    const openCommandDialog = async () => {
      await showTreeItem(app, '.tree-item[data-command="browser_close"]', '#script-source-text');
      await app.click('.tree-item[data-command="browser_close"]');
      await waitFor('the command dialog', 3000, () => app.evaluate(() => !!document.getElementById('cmd-dialog-input')));
      await app.evaluate((t) => { document.getElementById('cmd-dialog-input').value = t; }, commandText);
    };
    const openInsertDialog = async () => {
      await showTreeItem(app, stepItem('wait'), '#script-source-text');
      await app.click(stepItem('wait'));
      await waitFor('the insert dialog', 3000, () => app.evaluate(() => !!document.getElementById('step-type-dialog-overlay')));
    };
    const dropOnSource = () => dragTreeItem(app, stepItem('wait'), () => pointIn(app, '#script-source-text'), '#script-source-text');
    const dialogOpen = (id) => app.evaluate((i) => !!document.getElementById(i), id);

    await applySource(app, '');
    await app.click('#script-mode-btn');

    // A text that is no script: each path refuses and leaves the text as typed.
    const refusals = [
      ['toolbar', () => app.click('#script-add-wait-btn')],
      ['command dialog', async () => {
        await openCommandDialog();
        await app.click('#cmd-dialog-insert');
        assert.match(await app.text('#cmd-dialog-info'), /^步骤未插入：脚本源码无法解析/);
        await app.screenshot('source-mode-command-dialog-refused');
        await app.click('#cmd-dialog-close');
      }],
      ['insert dialog', async () => {
        await openInsertDialog();
        await app.click('#stype-insert');
        assert.equal(await dialogOpen('step-type-dialog-overlay'), true, 'the insert dialog stays open');
        assert.match(await app.text('#stype-refusal'), /^步骤未插入：脚本源码无法解析/);
        await app.screenshot('source-mode-insert-dialog-refused');
        await app.click('#stype-close');
      }],
      ['element search dialog', async () => {
        await app.click('#script-add-find-btn');
        await app.click('#find-ok');
        assert.equal(await dialogOpen('find-element-overlay'), true, 'the element search dialog stays open');
        assert.match(await app.text('#find-refusal'), /^步骤未插入：脚本源码无法解析/);
        await app.screenshot('source-mode-find-dialog-refused');
        await app.click('#find-cancel');
      }],
      ['drop', dropOnSource],
    ];
    for (const [path, insert] of refusals) {
      await setSource(broken);
      await insert();
      assert.equal(await sourceText(app), broken, path);
      assert.match(await status(app), /^步骤未插入：脚本源码无法解析，请先修正或应用源码（/, path);
    }
    await app.screenshot('source-mode-insert-refused');

    // A script text: each path adds its step behind what was typed.
    await setSource(typed);
    await app.click('#script-add-wait-btn');
    assert.equal(await status(app), '等待步骤已添加到脚本区');
    const afterToolbar = await sourceText(app);
    assert.ok(afterToolbar.startsWith('[{"type":"comment","text":"a]b"},\n  {'), afterToolbar);
    await openCommandDialog();
    await app.click('#cmd-dialog-insert');
    assert.equal(await dialogOpen('command-dialog-overlay'), false);
    await openInsertDialog();
    await app.click('#stype-insert');
    await dropOnSource();
    assert.equal(await status(app), '步骤已添加到脚本区');
    const added = await sourceText(app);
    assert.ok(added.startsWith(afterToolbar.slice(0, -2)), added);
    await app.click('#script-source-apply');
    assert.deepEqual(await scriptItems(app), [
      { type: 'comment', text: 'a]b' },
      wait,
      { type: 'command', command: commandText, status: '', async: false },
      { type: 'wait', seconds: '2', async: false, status: '' },
      wait,
    ]);
  });

  it('hostile texts go through source mode as text: nothing runs, nothing throws', async () => {
    const hostile = [
      { type: 'comment', text: '<img src=x onerror="window.__pwned=1">"it\'s"', async: false, status: 'a b' },
      { type: 'command', command: '{"name":"x\\"<img src=x onerror=window.__pwned=2>"}', async: false, status: '<b>' },
      { type: 'setvar', varName: '"\'<script>', varValue: '<img src=x onerror=window.__pwned=3>', scope: 'local', async: false, status: 'done' },
      { type: 'loop', times: '<i>', steps: 'not a list', async: false, status: '' },
    ];
    // The steps list that is no array is refused; with an array the rest is drawn.
    assert.match(await applySource(app, JSON.stringify(hostile)), /^脚本源码解析错误: /);
    hostile[3].steps = [];
    assert.equal(await applySource(app, JSON.stringify(hostile)), '脚本源码应用成功');
    await app.hover(row('0'));
    const page = await app.evaluate(() => ({
      images: document.querySelectorAll('#script-list img, .script-item-preview img').length,
      pwned: window.__pwned ?? null,
      errors: window.__pageErrors,
      comment: document.querySelector('.script-item[data-path="0"] .script-item-content').textContent,
      preview: document.querySelector('.script-item-preview')?.textContent ?? null,
    }));
    assert.deepEqual(page, {
      images: 0, pwned: null, errors: [],
      comment: '注释<img src=x onerror="window.__pwned=1">"it\'s"',
      preview: JSON.stringify({ type: 'comment', text: hostile[0].text }, null, 2),
    });
    await openEdit(app, '2');
    assert.equal(await app.evaluate(() => document.getElementById('edit-setvar-varvalue').value), hostile[2].varValue);
    await app.click('#step-edit-ok');
    await app.click('#script-mode-btn');
    assert.equal(await sourceText(app), JSON.stringify(hostile, null, 2));
    await app.click('#script-source-cancel');
  });
});
