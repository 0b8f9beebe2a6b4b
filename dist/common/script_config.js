// A stored script's browser settings as the pages hold them (`ScriptConfig`),
// the arguments that save a script with them, the settings strip's texts,
// and the check of stored content before it replaces the edited script.

import { scriptShape, TOO_DEEP } from './steps.js';
import { shorten } from './text_format.js';

export const NOT_A_SCRIPT = '脚本内容不是步骤数组';
export const DEFAULT_LAUNCH_ARGS = '--disable-gpu\n--disable-software-rasterizer';

export function emptyScriptConfig() {
  return {
    project_id: '', proxy_enabled: false, proxy_server: '', launch_args: '',
    window_x: -1, window_y: -1, window_width: 0, window_height: 0, user_agent: '',
  };
}

const text = (value) => (typeof value === 'string' ? value : '');
const integer = (value, unset) => (Number.isSafeInteger(value) ? value : unset);

// The settings of a loaded record (`ScriptRecord`); missing or damaged values take the unset ones.
export function configFromRecord(record) {
  return {
    project_id: text(record?.project_id),
    proxy_enabled: record?.proxy_enabled === true,
    proxy_server: text(record?.proxy_server),
    launch_args: text(record?.launch_args),
    window_x: integer(record?.window_x, -1),
    window_y: integer(record?.window_y, -1),
    window_width: integer(record?.window_width, 0),
    window_height: integer(record?.window_height, 0),
    user_agent: text(record?.user_agent),
  };
}

// The steps of a loaded record: { ok: true, steps } or { ok: false, message }.
// Content that is no array of step objects, or nests too deep, is refused,
// never shown.
export function stepsFromRecord(record) {
  let steps;
  try {
    steps = JSON.parse(record?.content);
  } catch (error) {
    return { ok: false, message: `${NOT_A_SCRIPT}: ${error.message}` };
  }
  const shape = scriptShape(steps);
  if (shape === 'ok') return { ok: true, steps };
  return { ok: false, message: shape === 'too-deep' ? TOO_DEEP : NOT_A_SCRIPT };
}

// The arguments of db_save_script for a script and its settings.
export function saveArguments(name, steps, config) {
  const c = configFromRecord(config);
  return {
    name,
    content: JSON.stringify(steps, null, 2),
    projectId: c.project_id,
    proxyEnabled: c.proxy_enabled,
    proxyServer: c.proxy_server,
    launchArgs: c.launch_args,
    windowX: c.window_x,
    windowY: c.window_y,
    windowWidth: c.window_width,
    windowHeight: c.window_height,
    userAgent: c.user_agent,
  };
}

// The four items of the settings strip: { shown, tooltip } each.
export function settingsStripItems(config) {
  const c = configFromRecord(config);
  const projectId = c.project_id || '未设置';
  const proxy = c.proxy_enabled ? c.proxy_server || '已启用' : '未启用';
  const windowSize = c.window_width > 0 && c.window_height > 0 ? `${c.window_width}x${c.window_height}` : '默认';
  return [
    { shown: `🆔 ${shorten(projectId, 12)}`, tooltip: `项目ID: ${projectId}` },
    { shown: `🌐 ${shorten(proxy, 16)}`, tooltip: `代理: ${proxy}` },
    { shown: `📐 ${windowSize}`, tooltip: `窗口: ${windowSize}` },
    { shown: `⚙️ ${c.launch_args ? shorten(c.launch_args, 16) : '无'}`, tooltip: `启动参数: ${c.launch_args}` },
  ];
}

// A number field's whole number; `unset` when it is empty or no number.
export function wholeNumberField(value, unset) {
  const trimmed = String(value ?? '').trim();
  if (trimmed === '') return unset;
  const number = Math.trunc(Number(trimmed));
  return Number.isSafeInteger(number) ? number : unset;
}

// The settings of the new-script and settings dialogs from their field texts.
export function configFromFields(fields) {
  const width = wholeNumberField(fields.windowWidth, 0);
  const height = wholeNumberField(fields.windowHeight, 0);
  const proxyEnabled = fields.proxyEnabled === '1';
  return {
    project_id: String(fields.projectId ?? '').trim(),
    proxy_enabled: proxyEnabled,
    proxy_server: proxyEnabled ? String(fields.proxyServer ?? '').trim() : '',
    launch_args: String(fields.launchArgs ?? '').trim(),
    window_x: wholeNumberField(fields.windowX, -1),
    window_y: wholeNumberField(fields.windowY, -1),
    window_width: width > 0 ? width : 0,
    window_height: height > 0 ? height : 0,
    user_agent: String(fields.userAgent ?? '').trim(),
  };
}
