// The create dialog and task creation.
import { stepsFromRecord } from '../common/script_config.js';
import { failureText } from '../common/step_actions.js';
import { fillAsyncDefaults } from '../common/steps.js';
import { el } from './dom.js';
import { launchSettings } from './task_servers.js';

const DEFAULT_LAUNCH_ARGS = '--disable-gpu\n--disable-software-rasterizer';

const row = (label, ...children) => el('div', { className: 'form-row' }, [el('label', { text: label }), ...children]);
const note = (text) => el('div', { className: 'form-note', text });
const option = (classes, mode, text, active) =>
  el('div', { className: `${classes}${active ? ' active' : ''}`, dataset: { mode }, text });

// A window field's number: any fraction dropped; `empty` when the field is empty.
function windowNumber(field, empty) {
  const text = field.value.trim();
  if (text === '') return empty;
  const number = Math.trunc(Number(text));
  return Number.isFinite(number) ? number : empty;
}

// The stored steps of a script answer ({ content }), with `async` filled in;
// throws with the reason when the content is no script or nests too deep.
export function scriptSteps(answer) {
  const read = stepsFromRecord(JSON.parse(answer));
  if (!read.ok) throw new Error(read.message);
  return fillAsyncDefaults(read.steps);
}

// The status of a script that did not load: the backend's refusal of the
// load names the load already; any other reason gets the word in front.
const loadFailureStatus = (reason) => (reason.startsWith("加载脚本 '") ? reason : `加载脚本失败: ${reason}`);

export function initTaskCreation(page) {
  const { state, invoke } = page;

  async function listScripts() {
    try {
      const rows = JSON.parse(await invoke('db_list_scripts'));
      return Array.isArray(rows) ? rows : [];
    } catch (error) {
      console.error('加载脚本列表失败:', error);
      return [];
    }
  }

  page.showCreateTaskDialog = async () => {
    const scripts = await listScripts();
    const settings = new Map(scripts.map((script) => [script.name, script]));
    const f = {
      name: el('input', { id: 'new-name', type: 'text', value: `任务 ${state.taskCounter + 1}`, placeholder: '输入任务名称' }),
      script: el('select', { id: 'new-script' }, [new Option('-- 无脚本 --', '')]),
      projectId: el('input', { id: 'new-project-id', type: 'text', value: `project_${Date.now().toString(36)}`, placeholder: '输入项目ID，用于缓存目录（可选）' }),
      proxy: el('input', { id: 'new-proxy', type: 'text', placeholder: 'http://127.0.0.1:7890 或 socks5://127.0.0.1:1080' }),
      launchArgs: el('textarea', { id: 'new-launch-args', rows: '3' }),
      x: el('input', { id: 'new-window-x', type: 'number', placeholder: '-1', min: '-1' }),
      y: el('input', { id: 'new-window-y', type: 'number', placeholder: '-1', min: '-1' }),
      width: el('input', { id: 'new-window-width', type: 'number', placeholder: '0', min: '0' }),
      height: el('input', { id: 'new-window-height', type: 'number', placeholder: '0', min: '0' }),
      userAgent: el('input', { id: 'new-user-agent', type: 'text', placeholder: '自定义User-Agent（留空使用默认）' }),
      autostart: el('input', { id: 'new-autostart', type: 'checkbox', checked: true }),
    };
    f.launchArgs.value = DEFAULT_LAUNCH_ARGS;
    for (const script of scripts) f.script.add(new Option(String(script.name), String(script.name)));
    const modes = [option('browser-mode-option', 'new-browser', '🌐 新浏览器', true), option('browser-mode-option', 'new-tab', '📑 新标签页', false)];
    const proxies = [
      option('browser-mode-option proxy-mode-option', '', '🚫 不使用代理', true),
      option('browser-mode-option proxy-mode-option', 'custom', '🔧 自定义代理', false),
    ];
    const proxyRow = row('代理地址:', f.proxy);
    proxyRow.id = 'proxy-row';
    proxyRow.style.display = 'none';
    const choose = (options, chosen) => {
      for (const one of options) one.classList.toggle('active', one === chosen);
    };
    const chooseProxy = (chosen) => {
      choose(proxies, chosen);
      proxyRow.style.display = chosen.dataset.mode === 'custom' ? '' : 'none';
    };
    for (const one of modes) one.addEventListener('click', () => choose(modes, one));
    for (const one of proxies) one.addEventListener('click', () => chooseProxy(one));

    f.script.addEventListener('change', () => {
      const chosen = settings.get(f.script.value);
      if (!chosen) return;
      const given = (value) => typeof value === 'string' && value !== '';
      if (given(chosen.project_id)) f.projectId.value = chosen.project_id;
      if (chosen.proxy_enabled === true && given(chosen.proxy_server)) {
        chooseProxy(proxies[1]);
        f.proxy.value = chosen.proxy_server;
      }
      if (given(chosen.launch_args)) f.launchArgs.value = chosen.launch_args;
      if (chosen.window_x >= 0) f.x.value = String(chosen.window_x);
      if (chosen.window_y >= 0) f.y.value = String(chosen.window_y);
      if (chosen.window_width > 0) f.width.value = String(chosen.window_width);
      if (chosen.window_height > 0) f.height.value = String(chosen.window_height);
      if (given(chosen.user_agent)) f.userAgent.value = chosen.user_agent;
    });

    const cancel = el('button', { id: 'new-cancel', className: 'btn', text: '取消' });
    const ok = el('button', { id: 'new-ok', className: 'btn btn-primary', text: '创建' });
    const advanced = el('details', { className: 'advanced' }, [
      el('summary', { text: '⚙️ 高级设置' }),
      row('启动参数:', f.launchArgs),
      note('每行一个Chrome启动参数，后面的单项设置会覆盖此处同名参数'),
      row('窗口位置:', el('span', { text: 'X:' }), f.x, el('span', { text: 'Y:' }), f.y),
      row('窗口尺寸:', el('span', { text: '宽:' }), f.width, el('span', { text: '高:' }), f.height),
      row('浏览器UA:', f.userAgent),
      row('项目ID说明:', note('项目ID用于创建独立的浏览器数据目录，类似指纹浏览器的配置文件。相同ID的脚本共享Cookie、登录状态等浏览器数据。选择脚本后将自动填充脚本配置。')),
    ]);

    return new Promise((resolve) => {
      page.showDialog([
        el('h3', { text: '➕ 创建新任务' }),
        row('任务名称:', f.name),
        row('关联脚本:', f.script),
        row('项目ID:', f.projectId),
        note('相同项目ID的任务共享浏览器缓存，留空则自动生成'),
        row('浏览器模式:', el('div', { className: 'mode-options' }, modes)),
        note('新浏览器：每个任务独立浏览器进程 | 新标签页：共享同一浏览器，各自标签页'),
        row('代理设置:', el('div', { className: 'mode-options' }, proxies)),
        proxyRow,
        advanced,
        row('自动启动MCP:', f.autostart, el('label', { for: 'new-autostart', text: '启动后自动运行MCP' })),
        el('div', { className: 'dialog-buttons' }, [cancel, ok]),
      ], () => resolve(null));
      cancel.addEventListener('click', () => {
        page.hideDialog();
        resolve(null);
      });
      ok.addEventListener('click', () => {
        const customProxy = proxies[1].classList.contains('active');
        const result = {
          name: f.name.value.trim() || `任务 ${state.taskCounter + 1}`,
          script: f.script.value,
          autostart: f.autostart.checked,
          browserMode: modes.find((one) => one.classList.contains('active'))?.dataset.mode ?? 'new-browser',
          projectId: f.projectId.value.trim(),
          proxyServer: customProxy ? f.proxy.value.trim() : '',
          launchArgs: f.launchArgs.value.trim(),
          windowX: windowNumber(f.x, -1),
          windowY: windowNumber(f.y, -1),
          windowWidth: windowNumber(f.width, 0),
          windowHeight: windowNumber(f.height, 0),
          userAgent: f.userAgent.value.trim(),
        };
        page.hideDialog();
        resolve(result);
      });
    });
  };

  page.createTask = async (options) => {
    state.taskCounter += 1;
    const id = `task_${Date.now()}_${state.taskCounter}`;
    const task = {
      id,
      name: options.name || `任务 ${state.taskCounter}`,
      scriptName: options.script ?? '',
      scriptItems: [],
      outputEntries: [],
      mcpRunning: false,
      running: false,
      stopRequested: false,
      variables: {},
      status: '就绪',
      browserMode: options.browserMode === 'new-tab' ? 'new-tab' : 'new-browser',
      ...launchSettings(options),
      // Page-side states of a start or a stop in flight, a deletion and a run.
      startPending: null,
      stopping: false,
      deleting: false,
      runControl: null,
    };
    // The task joins the page with its card, so no page function meets it without one.
    let refusal = null;
    if (task.scriptName !== '') {
      try {
        task.scriptItems = scriptSteps(await page.invoke('db_load_script', { name: task.scriptName }));
      } catch (error) {
        refusal = failureText(error);
      }
    }
    state.tasks[id] = task;
    page.addCard(task);
    // The task keeps the script's name, so a reload can take the script once it is mended.
    if (refusal !== null) {
      page.setStatus(id, loadFailureStatus(refusal));
      page.addOutput(id, `📜 加载脚本: ${task.scriptName}`, `❌ ${refusal}`, true);
    }
    if (options.autostart) await page.startMcp(id);
    return id;
  };

  const createFromDialog = async () => {
    const options = await page.showCreateTaskDialog();
    if (options) await page.createTask(options);
  };
  page.els.createTaskBtn.addEventListener('click', createFromDialog);
  page.els.createFromScriptBtn.addEventListener('click', createFromDialog);
}
