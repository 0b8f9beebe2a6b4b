'use strict';
// The library's DOM-free rules: stored content that may replace the edited
// script, the settings of records and dialog fields, the strip, and the
// folder dialog's joins and sizes.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  configFromFields, configFromRecord, emptyScriptConfig, saveArguments, settingsStripItems, stepsFromRecord,
} = require('../../dist/common/script_config.js');
const { TOO_DEEP } = require('../../dist/common/steps.js');
const {
  folderProjectId, folderSizeText, linkedScriptNames, unlinkedFolderNames,
} = require('../../dist/common/profile_dirs.js');

test('stored content replaces the edited script only when it is an array of step objects', () => {
  const refused = ['{"type":"comment"}', '[1,2]', '[null]', '[{"type":5}]', '[{"type":"loop","steps":{}}]', 'not json', '"[]"'];
  for (const content of refused) assert.equal(stepsFromRecord({ content }).ok, false, content);
  assert.deepEqual(stepsFromRecord({ content: '[{"type":"comment","text":"x"}]' }), { ok: true, steps: [{ type: 'comment', text: 'x' }] });
  assert.deepEqual(stepsFromRecord({ content: '[]' }), { ok: true, steps: [] });
  const deep = '[{"type":"loop","steps":'.repeat(5000) + '[]' + '}]'.repeat(5000);
  assert.deepEqual(stepsFromRecord({ content: deep }), { ok: false, message: TOO_DEEP });
});

test('settings: records fill what is missing, dialog fields keep 0 and drop fractions, saves carry all nine', () => {
  assert.deepEqual(configFromRecord({ project_id: 'p', window_x: 0, window_width: 'wide' }),
    { ...emptyScriptConfig(), project_id: 'p', window_x: 0 });
  const fields = {
    projectId: ' p1 ', proxyEnabled: '0', proxyServer: 'http://x:1', launchArgs: '\n--a\n--b \n',
    windowX: '0', windowY: '', windowWidth: '1280.7', windowHeight: 'abc', userAgent: ' UA ',
  };
  assert.deepEqual(configFromFields(fields), {
    project_id: 'p1', proxy_enabled: false, proxy_server: '', launch_args: '--a\n--b',
    window_x: 0, window_y: -1, window_width: 1280, window_height: 0, user_agent: 'UA',
  });
  assert.equal(configFromFields({ ...fields, proxyEnabled: '1' }).proxy_server, 'http://x:1');
  const args = saveArguments('名', [{ type: 'comment', text: 'a' }], configFromFields(fields));
  assert.deepEqual(Object.keys(args), ['name', 'content', 'projectId', 'proxyEnabled', 'proxyServer', 'launchArgs',
    'windowX', 'windowY', 'windowWidth', 'windowHeight', 'userAgent']);
  assert.equal(args.content, '[\n  {\n    "type": "comment",\n    "text": "a"\n  }\n]');
});

test('settings strip: unset texts, cuts with full tooltips', () => {
  assert.deepEqual(settingsStripItems(emptyScriptConfig()).map((item) => item.shown),
    ['🆔 未设置', '🌐 未启用', '📐 默认', '⚙️ 无']);
  const items = settingsStripItems({
    ...emptyScriptConfig(), project_id: 'project_abcdefghij', proxy_enabled: true, proxy_server: '',
    window_width: 800, window_height: 600, launch_args: '--disable-gpu\n--x',
  });
  assert.deepEqual(items.map((item) => item.shown), ['🆔 project_abcd...', '🌐 已启用', '📐 800x600', '⚙️ --disable-gpu\n--...']);
  assert.equal(items[0].tooltip, '项目ID: project_abcdefghij');
  assert.equal(items[3].tooltip, '启动参数: --disable-gpu\n--x');
});

test('folders: project ids, links to scripts, unlinked ones, sizes at the unit edges', () => {
  const scripts = [
    { name: 'a', project_id: 'p1' }, { name: 'b', project_id: 'p1' }, { name: 'c', project_id: 'plain' },
    { name: 'd', project_id: '' },
  ];
  assert.equal(folderProjectId('User_Data_p1'), 'p1');
  assert.equal(folderProjectId('plain'), 'plain');
  assert.deepEqual(linkedScriptNames('User_Data_p1', scripts), ['a', 'b']);
  assert.deepEqual(linkedScriptNames('plain', scripts), ['c']);
  assert.deepEqual(linkedScriptNames('User_Data_', scripts), []);
  const dirs = [
    { name: 'User_Data_p1' }, { name: 'User_Data_gone' }, { name: 'plain' }, { name: 'User_Data_busy', in_use: true },
    { name: 'other' },
  ];
  assert.deepEqual(unlinkedFolderNames(dirs, scripts), ['User_Data_gone', 'other']);
  assert.deepEqual([0, 1024, 1025, 1048576, 1048577, 5 * 1048576].map(folderSizeText),
    ['0 B', '1024 B', '1.0 KB', '1024.0 KB', '1.0 MB', '5.0 MB']);
});
