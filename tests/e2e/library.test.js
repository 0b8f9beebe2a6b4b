'use strict';
// The script library of the single-agent page: consent before anything stored
// is replaced, content that is no script refused, hostile names shown as text
// and opened through the address, the embedded editor's notice to its parent,
// the settings dialog, and the last script coming back after a restart.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { appForSuite, launchApp, waitFor } = require('./harness');
const { waitForServerRunning } = require('./console_support');
const {
  openLibrary, clickLater, chooseLater, libraryState, waitForStatus, waitForAutoStart, enterEmbeddedEditor, runLoadedScript,
  saveScriptText, storedContent,
} = require('./library_support');

const step = (text) => JSON.stringify([{ type: 'comment', text, status: '' }], null, 2);

async function editorSteps(app) {
  return app.evaluate(() => [...document.querySelectorAll('#script-list .script-item')].map((row) => row.textContent));
}

describe('script library', () => {
  const app = appForSuite();

  it('asks before replacing a stored script; refusing keeps it byte for byte', async () => {
    await openLibrary(app);
    await saveScriptText(app, 'stored', step('原内容'));
    await saveScriptText(app, 'other', step('另一个'));
    const original = await storedContent(app, 'stored');
    await openLibrary(app, { script: 'other' });

    // Each case: how it starts, the questions asked in order with the answers given.
    const cases = [
      {
        label: 'new over an edited script, onto a stored name',
        act: async () => {
          await app.click('#script-new-btn');
          await app.evaluate(() => { document.getElementById('ns-name').value = ' stored '; });
          await clickLater(app, '#ns-ok');
        },
        questions: [['当前脚本未保存，新建脚本将丢失更改，是否继续？', true], ['脚本 "stored" 已存在，是否覆盖？', false]],
        after: async () => {
          assert.ok(await app.evaluate(() => !!document.getElementById('new-script-dialog')), 'the dialog stays open');
          await app.click('#ns-cancel');
        },
      },
      {
        label: 'save of an unnamed script under a stored name',
        act: async () => {
          await app.click('#script-clear-btn');
          await app.click('#script-add-wait-btn');
          await clickLater(app, '#script-save-btn');
        },
        questions: [['请输入脚本名称：', 'stored'], ['脚本 "stored" 已存在，是否覆盖？', false]],
        after: async () => assert.equal((await libraryState(app)).selected, ''),
      },
      {
        label: 'save as onto a stored name',
        act: async () => clickLater(app, '#script-saveas-btn'),
        questions: [['请输入新脚本名称：', 'stored'], ['脚本 "stored" 已存在，是否覆盖？', false]],
        after: async () => assert.equal((await libraryState(app)).selected, ''),
      },
      {
        label: 'switching away from unsaved steps',
        act: async () => chooseLater(app, 'other'),
        questions: [['当前脚本未保存，切换脚本将丢失更改，是否继续？', false]],
        after: async () => {
          const state = await libraryState(app);
          assert.deepEqual([state.selected, state.rows], ['', 1]);
        },
      },
    ];
    for (const c of cases) {
      await c.act();
      for (const [question, answer] of c.questions) {
        const text = await app.dialogText();
        assert.equal(text.split('\n')[0], question, c.label);
        if (answer === false) await app.dismissDialog();
        else await app.acceptDialog(answer === true ? undefined : answer);
      }
      await c.after();
      assert.equal(await storedContent(app, 'stored'), original, c.label);
    }

    // With consent the stored script is replaced.
    await clickLater(app, '#script-saveas-btn');
    await app.acceptDialog('stored');
    await app.acceptDialog();
    await waitForStatus(app, /^脚本 'stored' 已更新$/);
    assert.match(await storedContent(app, 'stored'), /"type": "wait"/);
    assert.equal((await libraryState(app)).last, 'stored');
  });

  it('a failed save says why and leaves the editor unnamed', async () => {
    await openLibrary(app, { script: 'other' });
    await waitForAutoStart(app);
    await app.click('#script-clear-btn');
    await app.click('#script-add-wait-btn');
    // Another process holds the database for longer than the program's busy wait.
    const holder = spawn('python3', ['-c', `import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('BEGIN EXCLUSIVE')
print('locked', flush=True)
time.sleep(12)`, path.join(app.tree.conf, 'data.db')], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      await new Promise((resolve) => holder.stdout.once('data', resolve));
      await clickLater(app, '#script-save-btn');
      await app.acceptDialog('锁住时保存');
      await waitForStatus(app, /^保存失败: .*locked/, 20000);
      const state = await libraryState(app);
      assert.deepEqual([state.selected, state.rows, state.last], ['', 1, 'other']);
    } finally {
      holder.kill();
    }
  });

  it('refuses stored content that is no step array and keeps the editor', async () => {
    for (const [name, content] of [['一个对象', '{"type":"comment"}'], ['数字数组', '[1,2]'], ['坏步骤', '[{"type":"loop","steps":5}]']]) {
      await saveScriptText(app, name, content);
      await openLibrary(app, { script: 'other' });
      const before = await editorSteps(app);
      await chooseLater(app, name);
      await app.acceptDialog();
      await waitForStatus(app, /^加载脚本失败: /);
      assert.deepEqual(await editorSteps(app), before, name);
      assert.equal((await libraryState(app)).selected, 'other', name);
    }
  });

  it('steps whose type names a member every object has are each drawn as a row', async () => {
    const content = JSON.stringify(['constructor', 'toString', '__proto__', 'hasOwnProperty'].map((type) => ({ type, command: `{"name":"${type}"}` })));
    await saveScriptText(app, 'odd-types', content);
    await openLibrary(app, { script: 'odd-types' });
    await waitForStatus(app, /^已加载脚本: odd-types$/);
    assert.equal((await libraryState(app)).rows, 4);
    await app.screenshot('library-odd-step-types');
  });

  it('shows hostile names as text and opens each through ?script=', async () => {
    const names = ['<img src=x onerror="window.__pwned=1">', `引号"和'单引号`, 'a&b#c+d%20e', '中文 脚本 名'];
    for (const name of names) await saveScriptText(app, name, step(`内容:${name}`));
    for (const name of names) {
      await openLibrary(app, { script: name });
      const shown = await app.evaluate(() => ({
        status: document.getElementById('status-text').textContent,
        selected: document.getElementById('script-selector').value,
        optionTexts: [...document.getElementById('script-selector').options].map((option) => option.textContent),
        images: document.querySelectorAll('#script-selector img, #script-list img').length,
        first: document.querySelector('#script-list .script-item')?.textContent ?? '',
        pwned: window.__pwned === 1,
      }));
      assert.equal(shown.status, `已加载脚本: ${name}`);
      assert.equal(shown.selected, name);
      assert.ok(shown.optionTexts.includes(name), name);
      assert.ok(shown.first.includes(`内容:${name}`), name);
      assert.deepEqual([shown.images, shown.pwned], [0, false], name);
    }
    await app.screenshot('library-hostile-names');
  });

  it('the embedded editor tells only its parent of a save, not of a save as', async () => {
    await openLibrary(app, { script: 'other' });
    await app.evaluate(() => {
      window.__notices = [];
      window.addEventListener('message', (event) => window.__notices.push({ data: event.data, origin: event.origin }));
    });
    await enterEmbeddedEditor(app, 'other');
    try {
      await waitForAutoStart(app);
      assert.equal(await app.evaluate(() => document.getElementById('script-selector').value), 'other');
      const hidden = await app.evaluate(() => ['.page-header', '.sidebar', '.right-sidebar']
        .map((selector) => getComputedStyle(document.querySelector(selector)).display));
      assert.deepEqual(hidden, ['none', 'none', 'none']);
      await app.click('#script-save-btn');
      await waitForStatus(app, /^脚本 'other' 已更新$/);
      await clickLater(app, '#script-saveas-btn');
      await app.acceptDialog('other_副本2');
      await waitForStatus(app, /^脚本 'other_副本2' 已保存$/);
    } finally {
      await app.switchToFrame(null);
    }
    const notices = await waitFor('the notice', 5000, () => app.evaluate(() => window.__notices.length > 0 && window.__notices));
    assert.deepEqual(notices.map((n) => n.data), [{ type: 'script-saved', scriptName: 'other' }]);
    assert.equal(notices[0].origin, await app.evaluate(() => location.origin));
    await app.evaluate(() => document.getElementById('embedded-editor').remove());
  });

  it('variables popup: typed prefixes never choose the store, empty names are refused, values show as cut text', async () => {
    await openLibrary(app, { script: 'other' });
    const add = async (tab, key, value) => {
      await app.click(`#global-vars-popup .gvp-tab[data-tab="${tab}"]`);
      await app.evaluate((k, v) => {
        document.getElementById('gvp-key').value = k;
        document.getElementById('gvp-value').value = v;
        document.getElementById('gvp-add').click();
      }, key, value);
    };
    const listed = () => app.evaluate(() => [...document.querySelectorAll('#gvp-body .var-item')]
      .map((row) => [row.querySelector('.var-key').textContent, row.querySelector('.var-value').textContent]));
    await app.click('#global-vars-btn');
    assert.equal(await app.text('#gvp-body'), '暂无全局变量');
    await add('global', '@@.city', ' 北京 ');
    await add('global', '<img src=x onerror="window.__pwned=1">', 'x'.repeat(300));
    await add('global', '@@@.', 'refused');
    const fields = await app.evaluate(() => [document.getElementById('gvp-key').value, document.getElementById('status-text').textContent]);
    assert.deepEqual(fields, ['@@@.', '变量名不能为空']);
    const globals = await listed();
    assert.deepEqual(globals.map(([key]) => key), ['@@@.city', '@@@.<img src=x onerror="window.__pwned=1">']);
    assert.deepEqual([globals[0][1], globals[1][1].length], [' 北京 ', 200]);
    await add('local', 'city', '上海');
    await app.evaluate(() => document.querySelector('#gvp-body .var-delete-btn').click());
    assert.equal(await app.text('#gvp-body'), '暂无局部变量');
    await app.click('#global-vars-popup .gvp-tab[data-tab="global"]');
    assert.equal((await listed()).length, 2);
    assert.equal(await app.evaluate(() => [window.__pwned, document.querySelectorAll('#gvp-body img').length].join()), ',0');
    await app.click('#gvp-close');
  });
});

describe('library across a restart', () => {
  it('the last saved script loads by itself with its settings and runs again', async () => {
    const first = await launchApp();
    let second;
    try {
      await openLibrary(first);
      await waitForAutoStart(first);
      await first.click('#script-clear-btn');
      await first.click('#script-new-btn');
      await first.evaluate(() => { document.getElementById('ns-name').value = '重启后的脚本'; });
      await first.click('#ns-ok');
      await waitForStatus(first, /^新脚本 "重启后的脚本" 已创建并保存$/);
      await first.click('#script-config-btn');
      await first.evaluate(() => {
        const set = (id, value) => { document.getElementById(id).value = value; };
        set('sc-project-id', 'restart_project');
        set('sc-window-x', '0');
        set('sc-window-y', '');
        set('sc-window-width', '900');
        set('sc-window-height', '700');
        document.querySelector('#script-config-dialog details').open = true;
      });
      await first.screenshot('library-settings-dialog');
      await first.click('#sc-ok');
      await first.evaluate(() => {
        document.getElementById('command-input').value = '{"name":"browser_evaluate","arguments":{"function":"() => 6 * 7"}}';
      });
      await first.click('#script-add-cmd-btn');
      await first.click('#script-save-btn');
      // The status may already tell of the automatic server start: read the stored script instead.
      await waitFor('the script to be saved', 20000, async () => {
        const stored = await first.invoke('db_load_script', { name: '重启后的脚本' });
        return stored.ok && JSON.parse(stored.value).content.includes('6 * 7');
      }, 100);
      await first.screenshot('library-settings-strip');
      await first.stop();

      second = await launchApp({ root: first.root });
      await openLibrary(second);
      await waitForStatus(second, /^(已加载脚本: 重启后的脚本|正在启动MCP服务器\.\.\.|MCP服务器已启动)$/);
      const state = await libraryState(second);
      assert.equal(state.selected, '重启后的脚本');
      assert.deepEqual(state.strip, ['🆔 restart_proj...', '🌐 未启用', '📐 900x700', '⚙️ --disable-gpu\n--...']);
      const form = await second.evaluate(() => ['project-id-input', 'window-x-input', 'window-y-input', 'window-width-input']
        .map((id) => document.getElementById(id).value));
      assert.deepEqual(form, ['restart_project', '0', '', '900']);
      const config = JSON.parse((await second.invoke('get_script_config', { name: '重启后的脚本' })).value);
      assert.deepEqual([config.window_x, config.window_y, config.window_width], [0, -1, 900]);

      await waitForServerRunning(second);
      assert.ok(fs.existsSync(path.join(second.tree.localAppData, 'Quorvatellix', 'User_Data_restart_project')),
        'the automatic start used the loaded script\'s profile');
      const run = await runLoadedScript(second);
      assert.deepEqual([run.status, run.errors, run.done], ['脚本执行完成', [], 1]);
      await second.stop();
    } finally {
      first.kill();
      second?.kill();
      first.remove();
    }
  });
});
