// The run button of the script panel: runs the edited script through the
// runner core, starts the main server first when it is not running, and
// stops a run. A run is in its running state from the click on, so a second
// click while the server starts is a stop request, never a second run.
import { createCodeRunner } from '../common/page_code.js';
import { RUN_TEXTS } from '../common/run_texts.js';
import { createRunControl, runScript } from '../common/script_runner.js';

const BUTTON_STATES = {
  idle: { text: '▶ 运行', disabled: false },
  running: { text: '⏹ 停止', disabled: false },
  stopping: { text: '⏳ 正在停止...', disabled: true },
};

// The eight settings of a server start from the loaded script's settings.
function scriptStartSettings(config = {}) {
  const has = (key) => config[key] !== undefined && config[key] !== null;
  return {
    projectId: config.project_id || '',
    proxyServer: config.proxy_enabled === true ? config.proxy_server || '' : '',
    launchArgs: config.launch_args || '',
    windowX: has('window_x') ? config.window_x : -1,
    windowY: has('window_y') ? config.window_y : -1,
    windowWidth: config.window_width || 0,
    windowHeight: config.window_height || 0,
    userAgent: config.user_agent || '',
  };
}

// Hands the page thread back for one task: a message is the quickest hop.
function yieldToPage() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

// Redraws the tree for a run's marks. A full redraw of a long script takes
// the page far longer than a step, so one drawing runs at a time and the next
// waits a pause several times as long as the last one took.
const MARKS_MIN_GAP_MS = 250;
const MARKS_GAP_FACTOR = 4;
function createMarksRenderer(page) {
  let waiting = false;
  let dirty = false;
  let nextAllowed = 0;
  const draw = async () => {
    dirty = false;
    const start = performance.now();
    page.renderScriptList();
    await page.scriptTreeDrawn?.();
    const took = performance.now() - start;
    nextAllowed = performance.now() + Math.max(MARKS_MIN_GAP_MS, MARKS_GAP_FACTOR * took);
    waiting = false;
    if (dirty) request();
  };
  const request = () => {
    dirty = true;
    if (waiting) return;
    waiting = true;
    setTimeout(() => requestAnimationFrame(draw), Math.max(0, nextAllowed - performance.now()));
  };
  return request;
}

// The run's status line, output cards and history entries, written in order
// in batches: each write makes the page lay out the status line, the output
// column or the history list again, and a fast run would pay that per step.
const WRITES_GAP_MS = 250;
function createWriteQueue() {
  const queue = [];
  let timer = 0;
  let lastFlush = -Infinity;
  const flush = () => {
    clearTimeout(timer);
    timer = 0;
    lastFlush = performance.now();
    for (const write of queue.splice(0)) write();
  };
  const push = (write) => {
    queue.push(write);
    if (timer) return;
    const wait = lastFlush + WRITES_GAP_MS - performance.now();
    if (wait <= 0) flush();
    else timer = setTimeout(flush, wait);
  };
  return { push, flush };
}

// The stores as the runner reads them: the page may replace the task store
// (a run start, the library), so each read takes the current one.
export function pageStores(state) {
  return {
    get task() {
      return state.scriptVariables;
    },
    get local() {
      return state.localVariables;
    },
    get global() {
      return state.globalVariables;
    },
  };
}

// Adds autoStartMcpForScript and runScriptFromPage to `page`; binds the run button.
export function initScriptRun(page) {
  const { state, els } = page;
  const runButton = els.scriptRunBtn;
  let control = null;

  const showButton = (name) => {
    if (!runButton) return;
    runButton.textContent = BUTTON_STATES[name].text;
    runButton.disabled = BUTTON_STATES[name].disabled;
  };

  page.autoStartMcpForScript = async () => {
    page.setStatus('MCP未启动，正在根据脚本配置自动启动...');
    try {
      const result = await page.invoke('start_mcp_server', scriptStartSettings(state.currentScriptConfig));
      console.log('MCP自动启动结果:', result);
      page.setStatus('MCP服务器已自动启动');
      page.updateMcpStatus(true);
      return true;
    } catch (error) {
      console.error('MCP自动启动错误:', error);
      page.setStatus('MCP服务器自动启动失败');
      page.setOutput('启动MCP服务器', String(error), true);
      page.updateMcpStatus(false);
      return false;
    }
  };

  const codeRunner = createCodeRunner({ invoke: page.invoke, agentRun: window.agent_run });
  const renderMarks = createMarksRenderer(page);
  // The writes of the run under way.
  let writes = null;

  const requestStop = () => {
    control.stop();
    showButton('stopping');
    writes.push(() => page.setStatus('正在停止脚本...'));
  };

  async function run(runControl) {
    if (!state.mcpRunning && !(await page.autoStartMcpForScript())) return;
    if (runControl.stopRequested) {
      page.setStatus(RUN_TEXTS.stopped);
      return;
    }
    state.scriptVariables = {};
    const queued = (write) => (...args) => writes.push(() => write(...args));
    await runScript({
      steps: () => state.scriptItems,
      stores: pageStores(state),
      callTool: (command) => page.invoke('execute_mcp_command', { command }),
      control: runControl,
      runCode: codeRunner,
      yieldToPage,
      sinks: {
        status: queued(page.setStatus),
        output: queued(page.setOutput),
        render: renderMarks,
        history: queued(page.addToHistory),
        snapshot: (resultText) => {
          state.lastSnapshotData = resultText;
        },
        debug: (label, text) => console.log(label, text),
      },
    });
  }

  page.runScriptFromPage = async () => {
    if (control) {
      if (!control.stopRequested) requestStop();
      return;
    }
    if (!Array.isArray(state.scriptItems) || state.scriptItems.length === 0) {
      page.setStatus(RUN_TEXTS.emptyScript);
      return;
    }
    const runControl = createRunControl();
    control = runControl;
    writes = createWriteQueue();
    showButton('running');
    try {
      await run(runControl);
    } catch (error) {
      console.error('脚本运行错误:', error);
      writes.push(() => page.setStatus(RUN_TEXTS.completed));
    } finally {
      writes.flush();
      writes = null;
      control = null;
      showButton('idle');
      // The final marks, at once.
      page.renderScriptList();
    }
  };

  runButton?.addEventListener('click', page.runScriptFromPage);
}
