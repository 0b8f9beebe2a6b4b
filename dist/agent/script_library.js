// The script library of the page: the selector of stored scripts, new /
// save / save as / delete / clear, the settings strip and dialog, and the
// page's start-up (seeding, the `script` and `embed` query keys, the last
// used script).
//
// Nothing stored is replaced without the user's consent: creating, saving an
// unnamed script or saving as under a stored name asks first (default no),
// and so does dropping an edited script that holds steps. A failed save
// leaves the editor's name as it was.

import { SEEDINGS, seedExamples } from '../common/example_scripts.js';
import {
  configFromRecord, emptyScriptConfig, saveArguments, settingsStripItems, stepsFromRecord,
} from '../common/script_config.js';
import { fillAsyncDefaults } from '../common/steps.js';
import { showScriptConfigDialog, showNewScriptDialog } from './script_settings_dialogs.js';

const LAST_SCRIPT_KEY = 'lastScriptName';
const SWITCH_QUESTION = '当前脚本未保存，切换脚本将丢失更改，是否继续？';
const NEW_QUESTION = '当前脚本未保存，新建脚本将丢失更改，是否继续？';
const replaceQuestion = (name) => `脚本 "${name}" 已存在，是否覆盖？`;
const errorText = (error) => (error instanceof Error ? error.message : String(error));

// A stored script that was read but is no script this page shows (not a step
// array, or nested too deep): it stays stored as it is.
class RefusedScript extends Error {}

export function readQueryKeys(search = location.search) {
  const query = new URLSearchParams(search);
  return { script: query.get('script'), embedded: query.get('embed') === '1' };
}

export function initScriptLibrary(page, storage = localStorage) {
  const { state, els } = page;
  const query = readQueryKeys();

  const rememberScript = (name) => {
    try {
      storage.setItem(LAST_SCRIPT_KEY, name);
    } catch (error) {
      console.error(error);
    }
  };

  async function storedNames() {
    const rows = JSON.parse(await page.invoke('db_list_scripts'));
    return Array.isArray(rows) ? rows : [];
  }

  async function isStored(name) {
    return (await storedNames()).some((row) => row?.name === name);
  }

  // Replaces the edited script; the task variables go with it.
  function showScript(name, steps) {
    page.leaveSourceMode?.();
    state.scriptItems = steps;
    state.scriptVariables = {};
    state.currentScriptName = name;
    page.renderScriptList();
  }

  page.refreshScriptList = async () => {
    let rows;
    try {
      rows = await storedNames();
    } catch (error) {
      console.error('加载脚本列表失败:', error);
      return;
    }
    const selector = els.scriptSelector;
    if (!selector) return;
    selector.replaceChildren(new Option('-- 选择脚本 --', ''));
    for (const row of rows) selector.appendChild(new Option(String(row.name), String(row.name)));
    selector.value = state.currentScriptName;
    if (selector.value !== state.currentScriptName) selector.value = '';
  };

  page.updateScriptSelector = () => {
    const selector = els.scriptSelector;
    if (!selector) return;
    const name = state.currentScriptName;
    if (name && ![...selector.options].some((option) => option.value === name)) selector.appendChild(new Option(name, name));
    selector.value = name || '';
  };

  page.updateScriptConfigUI = () => {
    const config = state.currentScriptConfig;
    const display = els.scriptConfigDisplay;
    if (display) {
      display.replaceChildren(...settingsStripItems(config).map(({ shown, tooltip }) => {
        const item = document.createElement('span');
        item.className = 'config-item';
        item.textContent = shown;
        item.title = tooltip;
        return item;
      }));
    }
    // Into the console's launch form; the proxy never, and unset values leave a field alone.
    if (config.project_id && els.projectIdInput) els.projectIdInput.value = config.project_id;
    if (els.launchArgsInput) els.launchArgsInput.value = config.launch_args;
    const put = (field, value, isSet) => { if (field && isSet) field.value = String(value); };
    put(els.windowXInput, config.window_x, config.window_x >= 0);
    put(els.windowYInput, config.window_y, config.window_y >= 0);
    put(els.windowWidthInput, config.window_width, config.window_width > 0);
    put(els.windowHeightInput, config.window_height, config.window_height > 0);
    if (config.user_agent && els.userAgentInput) els.userAgentInput.value = config.user_agent;
  };

  // Loads a stored script into the editor; throws with the reason, leaving
  // the editor as it was, when the record cannot be read or is no script.
  page.loadScript = async (name, { fillAsync = true } = {}) => {
    const record = JSON.parse(await page.invoke('db_load_script', { name }));
    const read = stepsFromRecord(record);
    if (!read.ok) throw new RefusedScript(read.message);
    if (fillAsync) fillAsyncDefaults(read.steps);
    state.currentScriptConfig = configFromRecord(record);
    showScript(name, read.steps);
    page.updateScriptConfigUI();
    rememberScript(name);
    page.setStatus(`已加载脚本: ${name}`);
  };

  const holdsSteps = () => state.scriptItems.length > 0;

  async function onSelect() {
    const name = els.scriptSelector.value;
    if (name === '' || name === state.currentScriptName) return;
    if (holdsSteps() && !window.confirm(SWITCH_QUESTION)) {
      page.updateScriptSelector();
      return;
    }
    try {
      await page.loadScript(name);
    } catch (error) {
      page.setStatus(`加载脚本失败: ${errorText(error)}`);
      page.updateScriptSelector();
    }
  }

  function clearScript() {
    showScript('', []);
    page.updateScriptSelector();
    page.setStatus('脚本区已清空');
  }

  // Stores the edited script under `name` once the user agreed to replace a
  // stored one; the name becomes the current one only when the save succeeds.
  async function storeAs(name, { failureWord, askBeforeReplacing }) {
    try {
      if (askBeforeReplacing && (await isStored(name)) && !window.confirm(replaceQuestion(name))) {
        page.setStatus(`已取消，脚本 "${name}" 未被覆盖`);
        return false;
      }
      const answer = await page.invoke('db_save_script', saveArguments(name, state.scriptItems, state.currentScriptConfig));
      state.currentScriptName = name;
      page.setStatus(String(answer));
    } catch (error) {
      page.setStatus(`${failureWord}${errorText(error)}`);
      return false;
    }
    rememberScript(name);
    page.updateScriptSelector();
    page.refreshScriptList();
    return true;
  }

  // What a save stores is what is on screen: edits in source mode are taken
  // in first, and a source text that is no script is not saved. Gives
  // { ok }, or { ok: false, message } with the reason, also put in the status.
  function takeScreen(failureWord) {
    const taken = page.takeSourceText?.() ?? { ok: true };
    if (taken.ok) return taken;
    const message = `${failureWord}${taken.message}`;
    page.setStatus(message);
    return { ok: false, message };
  }

  function askName(question, fallback) {
    const answer = window.prompt(question, fallback);
    return answer === null ? '' : answer.trim();
  }

  async function save() {
    if (!takeScreen('保存失败: ').ok) return;
    if (!holdsSteps()) {
      page.setStatus('脚本区为空，无需保存');
      return;
    }
    const unnamed = !state.currentScriptName;
    const name = unnamed ? askName('请输入脚本名称：', '我的脚本') : state.currentScriptName;
    if (!name) return;
    if (await storeAs(name, { failureWord: '保存失败: ', askBeforeReplacing: unnamed })) notifyParent(name);
  }

  async function saveAs() {
    if (!takeScreen('另存失败: ').ok) return;
    if (!holdsSteps()) {
      page.setStatus('脚本区为空，无需保存');
      return;
    }
    const current = state.currentScriptName;
    const name = askName('请输入新脚本名称：', current ? `${current}_副本` : '我的脚本');
    if (!name) return;
    await storeAs(name, { failureWord: '另存失败: ', askBeforeReplacing: true });
  }

  // The embedded editor tells its parent page of a save; only a page of our own origin hears it.
  function notifyParent(name) {
    if (!query.embedded || window.parent === window) return;
    window.parent.postMessage({ type: 'script-saved', scriptName: name }, '/');
  }

  async function remove() {
    const name = state.currentScriptName;
    if (!name) {
      page.setStatus('请先选择要删除的脚本');
      return;
    }
    if (!window.confirm(`确定要删除脚本 "${name}" 吗？`)) return;
    try {
      page.setStatus(String(await page.invoke('db_delete_script', { name })));
    } catch (error) {
      page.setStatus(`删除失败: ${errorText(error)}`);
      return;
    }
    showScript('', []);
    page.refreshScriptList();
  }

  async function create(name, config) {
    try {
      if (holdsSteps() && !window.confirm(NEW_QUESTION)) return false;
      if ((await isStored(name)) && !window.confirm(replaceQuestion(name))) {
        page.setStatus(`已取消，脚本 "${name}" 未被覆盖`);
        return false;
      }
    } catch (error) {
      page.setStatus(`新脚本 "${name}" 创建失败: ${errorText(error)}`);
      return false;
    }
    state.currentScriptConfig = config;
    showScript(name, []);
    page.updateScriptSelector();
    page.updateScriptConfigUI();
    page.invoke('db_save_script', saveArguments(name, [], config)).then(() => {
      rememberScript(name);
      page.setStatus(`新脚本 "${name}" 已创建并保存`);
      page.refreshScriptList();
    }, (error) => page.setStatus(`新脚本 "${name}" 已创建，但保存失败: ${errorText(error)}`));
    return true;
  }

  page.showNewScriptDialog = () => showNewScriptDialog({ defaults: emptyScriptConfig(), onCreate: create });

  page.showScriptConfigDialog = () => {
    const name = state.currentScriptName;
    if (!name) {
      page.setStatus('请先选择或新建脚本');
      return;
    }
    showScriptConfigDialog({
      name,
      config: state.currentScriptConfig,
      onSave: (config) => {
        const taken = takeScreen('保存配置失败: ');
        if (taken.ok) storeConfig(config);
        return taken;
      },
    });
  };

  async function storeConfig(config) {
    state.currentScriptConfig = config;
    page.updateScriptConfigUI();
    if (!state.currentScriptName || !holdsSteps()) return;
    try {
      await page.invoke('db_save_script', saveArguments(state.currentScriptName, state.scriptItems, config));
      page.setStatus('脚本配置已保存');
    } catch (error) {
      page.setStatus(`保存配置失败: ${errorText(error)}`);
    }
  }

  els.scriptSelector?.addEventListener('change', onSelect);
  els.scriptClearBtn?.addEventListener('click', clearScript);
  els.scriptNewBtn?.addEventListener('click', page.showNewScriptDialog);
  els.scriptSaveBtn?.addEventListener('click', save);
  els.scriptSaveasBtn?.addEventListener('click', saveAs);
  els.scriptDeleteBtn?.addEventListener('click', remove);
}

// The library's part of the page's start: the script named in the address,
// or the seeded library's last used script (else its newest one); then the
// second seeding in the background.
export async function startScriptLibrary(page, storage = localStorage) {
  const query = readQueryKeys();
  if (query.script !== null) {
    try {
      await page.loadScript(query.script, { fillAsync: false });
      page.updateScriptSelector();
    } catch (error) {
      page.setStatus(`加载脚本失败: ${errorText(error)}`);
    }
  } else {
    await seedExamples(page.invoke, SEEDINGS.agentDefaults);
    await page.refreshScriptList();
    await loadLastScript(page, storage);
  }
  seedExamples(page.invoke, SEEDINGS.agentVariables).then(() => page.refreshScriptList());
}

// A stored script refused at the start is named in the status and in the
// output column, where it stays when the start goes on to load another.
function reportRefusal(page, name, error) {
  if (!(error instanceof RefusedScript)) return;
  const text = `加载脚本失败: ${error.message}`;
  page.setStatus(text);
  page.setOutput(`加载脚本: ${name}`, text, true);
}

// Loads a stored script at the start; false when it could not be loaded.
async function loadAtStart(page, name, failureNote) {
  try {
    await page.loadScript(name);
    page.updateScriptSelector();
    return true;
  } catch (error) {
    console.log(failureNote, error);
    reportRefusal(page, name, error);
    return false;
  }
}

async function loadLastScript(page, storage) {
  let last = null;
  try {
    last = storage.getItem(LAST_SCRIPT_KEY);
  } catch (error) {
    console.error(error);
  }
  if (last !== null && (await loadAtStart(page, last, '加载最后使用的脚本失败，尝试加载第一个可用脚本'))) return;
  let first = null;
  try {
    const rows = JSON.parse(await page.invoke('db_list_scripts'));
    if (Array.isArray(rows) && rows.length > 0) first = String(rows[0].name);
  } catch (error) {
    console.log('加载第一个脚本失败:', error);
  }
  // The newest script, unless it is the one that just failed.
  if (first !== null && first !== last) await loadAtStart(page, first, '加载第一个脚本失败:');
}
