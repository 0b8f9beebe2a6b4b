'use strict';
// The folder dialog on a profile base made for the test: linked, unlinked and
// non-prefixed folders, a loose file, a hostile folder name, sizes at the
// unit edge, and the folder of the running server's browser.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { appForSuite, waitFor } = require('./harness');
const { waitForServerRunning } = require('./console_support');
const { openLibrary, clickLater, waitForStatus } = require('./library_support');
const { openMultiAgent, createTask, startTask } = require('./multi_agent_support');

const MIB = 1048576;
const IN_USE_REASON = '请先停止对应的MCP';

function makeFolder(base, name, bytes) {
  fs.mkdirSync(path.join(base, name, 'Default'), { recursive: true });
  fs.writeFileSync(path.join(base, name, 'Default', 'data.bin'), Buffer.alloc(bytes, 1));
}

async function dialogRows(app) {
  return app.evaluate(() => [...document.querySelectorAll('#dir-list-container tbody tr')].map((row) => {
    const cells = row.querySelectorAll('td');
    return {
      path: cells[1].firstChild.textContent,
      linked: cells[2].textContent,
      size: cells[3].textContent,
      time: cells[4].textContent,
      checked: cells[0].querySelector('input').checked,
      disabled: cells[0].querySelector('input').disabled,
      inUse: row.classList.contains('dm-in-use'),
      deleteDisabled: cells[5].querySelector('.dm-row-delete').disabled,
      reason: cells[5].querySelector('.dm-delete-reason')?.textContent ?? '',
    };
  }));
}

async function waitForTable(app) {
  await waitFor('the folder list', 10000, () => app.evaluate(() =>
    !!document.querySelector('#dir-list-container table, #dir-list-container .dm-empty, #dir-list-container .dm-error')));
}

describe('profile folder dialog', () => {
  const app = appForSuite();

  it('joins folders with scripts, sizes and dates them, selects only the unlinked, refuses a running browser\'s folder', async () => {
    await openLibrary(app);
    const base = path.join(app.tree.localAppData, 'Quorvatellix');
    makeFolder(base, 'User_Data_linked', MIB);
    makeFolder(base, 'User_Data_unlinked', MIB + 1);
    makeFolder(base, 'plain_linked', 10);
    makeFolder(base, 'plain_unlinked', 1500);
    makeFolder(base, '<b>"x', 1);
    fs.writeFileSync(path.join(base, 'loose.txt'), 'not a folder');
    for (const [name, projectId] of [['用户脚本A', 'linked'], ['用户脚本B', 'linked'], ['普通', 'plain_linked']]) {
      const saved = await app.invoke('db_save_script', { name, content: '[]', projectId });
      assert.ok(saved.ok, saved.error);
    }
    // The running server's browser holds its profile once a tool call has started it.
    await waitForServerRunning(app);
    const call = await app.invoke('execute_mcp_command', { command: '{"name":"browser_evaluate","arguments":{"function":"() => 1"}}' });
    assert.ok(call.ok, call.error);

    await app.click('#dir-maintain-btn');
    await waitForTable(app);
    const rows = await dialogRows(app);
    const byName = new Map(rows.map((row) => [path.basename(row.path), row]));
    assert.deepEqual([...byName.keys()].sort(),
      ['<b>"x', 'User_Data_linked', 'User_Data_single', 'User_Data_unlinked', 'plain_linked', 'plain_unlinked']);
    // Scripts come newest first; two saved across a second's turn swap places.
    assert.deepEqual(byName.get('User_Data_linked').linked.split(', ').sort(), ['用户脚本A', '用户脚本B']);
    assert.equal(byName.get('plain_linked').linked, '普通');
    assert.equal(byName.get('User_Data_unlinked').linked, '未关联');
    assert.equal(byName.get('User_Data_linked').size, '1024.0 KB');
    assert.equal(byName.get('User_Data_unlinked').size, '1.0 MB');
    assert.equal(byName.get('<b>"x').size, '1 B');
    assert.equal(byName.get('<b>"x').path, path.join(base, '<b>"x'));
    for (const row of rows) assert.doesNotMatch(row.time, /1970/, row.path);
    assert.deepEqual(rows.filter((row) => row.inUse).map((row) => path.basename(row.path)), ['User_Data_single']);
    assert.equal(byName.get('User_Data_single').disabled, true);
    assert.equal(await app.evaluate(() => document.querySelectorAll('#dir-list-container b').length), 0);

    await app.click('#dm-select-unused');
    await waitFor('the unlinked selection', 10000, async () => (await dialogRows(app)).some((row) => row.checked));
    const checked = (await dialogRows(app)).filter((row) => row.checked).map((row) => path.basename(row.path)).sort();
    assert.deepEqual(checked, ['<b>"x', 'User_Data_unlinked', 'plain_unlinked']);
    assert.equal(await app.evaluate(() => document.getElementById('dm-delete-selected').style.display), '');
    await app.screenshot('library-folder-dialog');

    // The running browser's folder is refused up front, the reason beside its button.
    for (const row of await dialogRows(app)) {
      const inUse = path.basename(row.path) === 'User_Data_single';
      assert.deepEqual([row.deleteDisabled, row.reason], inUse ? [true, IN_USE_REASON] : [false, ''], row.path);
    }

    await clickLater(app, '#dm-delete-selected');
    assert.equal(await app.dialogText(), '确定要删除选中的 3 个缓存目录吗？\n这将清除所有这些项目的浏览器数据。');
    await app.acceptDialog();
    await waitForStatus(app, /^已删除 3 个缓存目录$/);
    await waitForTable(app);
    await waitFor('the reloaded list', 10000, async () => (await dialogRows(app)).length === 3);
    assert.deepEqual(fs.readdirSync(base).sort(), ['User_Data_linked', 'User_Data_single', 'loose.txt', 'plain_linked']);
    await app.click('#dm-close');
    assert.equal(await app.evaluate(() => !!document.getElementById('dir-maintain-overlay')), false);
  });

  it('on the multi-agent page: a running task\'s folder cannot be deleted or selected, and says why', async () => {
    const base = path.join(app.tree.localAppData, 'Quorvatellix');
    makeFolder(base, 'User_Data_idle', 10);
    await openMultiAgent(app);
    const id = await createTask(app, { name: '占用目录', projectId: 'busy' });
    await startTask(app, id);
    // The browser starts with the first tool call.
    const call = await app.invoke('mcp_instance_execute', { instanceId: id, command: '{"name":"browser_evaluate","arguments":{"function":"() => 1"}}' });
    assert.ok(call.ok, call.error);

    await app.click('#dir-maintain-btn');
    await waitForTable(app);
    const byName = async () => new Map((await dialogRows(app)).map((row) => [path.basename(row.path), row]));
    const busy = (await byName()).get('User_Data_busy');
    assert.deepEqual([busy.inUse, busy.disabled, busy.deleteDisabled, busy.reason], [true, true, true, IN_USE_REASON]);
    assert.deepEqual([(await byName()).get('User_Data_idle').deleteDisabled, (await byName()).get('User_Data_idle').reason], [false, '']);
    await app.click('#dm-select-unused');
    await waitFor('the unlinked selection', 10000, async () => (await byName()).get('User_Data_idle').checked);
    assert.equal((await byName()).get('User_Data_busy').checked, false);
    await app.screenshot('multi-agent-folder-dialog');
    await app.click('#dm-close');
  });
});
