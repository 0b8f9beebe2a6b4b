// The two dialogs of the script library that edit a script's browser
// settings: "📄 新建脚本" (a name and the settings) and "⚙️ 脚本配置" (the
// settings of the loaded script). Values are set through .value only.

import { DEFAULT_LAUNCH_ARGS, configFromFields } from '../common/script_config.js';
import { button, el, refusalLine, row } from '../common_dom/dom.js';

const PROXY_PLACEHOLDER = 'http://127.0.0.1:7890';
const LAUNCH_HINT = '每行一个Chrome启动参数，后面的单项设置会覆盖此处同名参数';
const UA_PLACEHOLDER = '自定义User-Agent（留空使用默认）';
const PROJECT_NOTE = '项目ID用于创建独立的浏览器数据目录，类似指纹浏览器的配置文件。相同ID的脚本共享Cookie、登录状态等浏览器数据。';

function input(id, { type = 'text', value = '', placeholder, min } = {}) {
  const field = el('input');
  field.type = type;
  field.id = id;
  field.value = value;
  if (placeholder !== undefined) field.placeholder = placeholder;
  if (min !== undefined) field.min = String(min);
  return field;
}

const positionText = (value) => (Number.isInteger(value) && value >= 0 ? String(value) : '');
const sizeText = (value) => (Number.isInteger(value) && value > 0 ? String(value) : '');

// The settings fields with ids under `prefix`, filled from `config`; gives
// the rows and a reader of the settings.
function settingsFields(prefix, config) {
  const id = (name) => `${prefix}-${name}`;
  const projectId = input(id('project-id'), { value: config.project_id, placeholder: '用于缓存目录标识' });
  const proxyEnabled = el('select');
  proxyEnabled.id = id('proxy-enabled');
  proxyEnabled.append(new Option('🚫 不使用代理', '0'), new Option('🔧 使用代理', '1'));
  proxyEnabled.value = config.proxy_enabled ? '1' : '0';
  const proxyServer = input(id('proxy-server'), { value: config.proxy_server, placeholder: PROXY_PLACEHOLDER });
  const showProxy = () => { proxyServer.style.display = proxyEnabled.value === '1' ? '' : 'none'; };
  proxyEnabled.addEventListener('change', showProxy);
  showProxy();
  const launchArgs = el('textarea', 'mono');
  launchArgs.id = id('launch-args');
  launchArgs.rows = 3;
  launchArgs.value = config.launch_args || DEFAULT_LAUNCH_ARGS;
  const windowX = input(id('window-x'), { type: 'number', min: -1, placeholder: '-1', value: positionText(config.window_x) });
  const windowY = input(id('window-y'), { type: 'number', min: -1, placeholder: '-1', value: positionText(config.window_y) });
  const windowWidth = input(id('window-width'), { type: 'number', min: 0, placeholder: '0', value: sizeText(config.window_width) });
  const windowHeight = input(id('window-height'), { type: 'number', min: 0, placeholder: '0', value: sizeText(config.window_height) });
  const userAgent = input(id('user-agent'), { value: config.user_agent, placeholder: UA_PLACEHOLDER });

  const advanced = el('details', 'advanced-settings');
  advanced.append(
    el('summary', null, '⚙️ 高级设置'),
    row('启动参数:', launchArgs), el('div', 'dialog-hint', LAUNCH_HINT),
    row('窗口位置:', el('span', 'dialog-hint-inline', 'X:'), windowX, el('span', 'dialog-hint-inline', 'Y:'), windowY),
    row('窗口尺寸:', el('span', 'dialog-hint-inline', '宽:'), windowWidth, el('span', 'dialog-hint-inline', '高:'), windowHeight),
    row('浏览器UA:', userAgent),
  );
  return {
    projectRows: [row('项目ID:', projectId), el('div', 'dialog-hint', '相同项目ID共享浏览器缓存，留空则自动生成')],
    otherRows: [row('代理设置:', proxyEnabled, proxyServer), advanced],
    read: () => configFromFields({
      projectId: projectId.value, proxyEnabled: proxyEnabled.value, proxyServer: proxyServer.value,
      launchArgs: launchArgs.value, windowX: windowX.value, windowY: windowY.value,
      windowWidth: windowWidth.value, windowHeight: windowHeight.value, userAgent: userAgent.value,
    }),
  };
}

function openDialog(id, title) {
  document.getElementById(id)?.remove();
  const overlay = el('div', 'dialog-overlay step-dialog-overlay');
  overlay.id = id;
  const box = el('div', 'light-dialog script-settings-dialog');
  box.appendChild(el('h3', 'step-dialog-title', title));
  overlay.appendChild(box);
  const close = () => overlay.remove();
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  document.body.appendChild(overlay);
  return { box, close };
}

function dialogButtons(box, prefix, okLabel, close) {
  const buttons = el('div', 'step-dialog-buttons');
  const cancel = button(`${prefix}-cancel`, '取消', 'secondary-btn');
  const ok = button(`${prefix}-ok`, okLabel, 'primary-btn');
  cancel.addEventListener('click', close);
  buttons.append(cancel, ok);
  box.appendChild(buttons);
  return ok;
}

// "📄 新建脚本": `onCreate(name, config)` gets the trimmed name and the
// settings; it answers true when the dialog may close.
export function showNewScriptDialog({ defaults, onCreate }) {
  const { box, close } = openDialog('new-script-dialog', '📄 新建脚本');
  const name = input('ns-name', { value: '新脚本' });
  const fields = settingsFields('ns', { ...defaults, project_id: `project_${Date.now().toString(36)}` });
  box.append(row('脚本名称:', name), ...fields.projectRows, ...fields.otherRows,
    row('项目ID说明:', el('span', 'dialog-hint-inline', PROJECT_NOTE)));
  const ok = dialogButtons(box, 'ns', '创建', close);
  ok.addEventListener('click', async () => {
    const typed = name.value.trim();
    if (!typed) return;
    ok.disabled = true;
    try {
      if (await onCreate(typed, fields.read())) close();
    } finally {
      ok.disabled = false;
    }
  });
  name.focus();
}

// "⚙️ 脚本配置 - name": `onSave(config)` gets the settings read from the
// fields and gives { ok }, or { ok: false, message } when it stored nothing:
// the dialog then stays, saying why.
export function showScriptConfigDialog({ name, config, onSave }) {
  const { box, close } = openDialog('script-config-dialog', `⚙️ 脚本配置 - ${name}`);
  box.classList.add('narrow');
  const fields = settingsFields('sc', config);
  const refusal = refusalLine('sc-refusal');
  box.append(...fields.projectRows, ...fields.otherRows, refusal);
  const ok = dialogButtons(box, 'sc', '保存配置', close);
  ok.addEventListener('click', () => {
    const saved = onSave(fields.read());
    if (saved.ok) close();
    else refusal.textContent = saved.message;
  });
}
