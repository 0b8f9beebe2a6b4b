// The run button of the script panel: runs the edited script through the
// runner core, starts the main server first when it is not running, and
// stops a run. A run is in its running state from the click on, so a second
// click while the server starts is a stop request, never a second run.
import { createCodeRunner } from '../common/page_code.js';
import { RUN_TEXTS } from '../common/run_texts.js';
import { untilStopped } from '../common/run_control.js';
import { createRunControl, runScript } from '../common/script_runner.js';
import { liveStores } from '../common/variables.js';
import { COMMAND_HISTORY_LIMIT } from './history_store.js';
import { MAX_CARDS, outputEntry } from './output_log.js';
import { startFailedStatus } from './server_control.js';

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

// Hands the page thread back for one task: a message is the quickest hop,
// though in the web view it still costs several milliseconds. A tool call's
// answer reaches the page as a task of its own, so a run that has had one
// since its last hand-back has let the page in already and goes on at once.
function createPageTurns() {
  let answered = false;
  const hop = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
  return {
    answer: (call) => call.finally(() => {
      answered = true;
    }),
    yieldToPage: () => {
      const had = answered;
      answered = false;
      return had ? Promise.resolve() : hop();
    },
  };
}

// What a run shows: its status line and the tree's marks, its output cards
// and history entries. Each change makes the page lay out and paint again,
// and an answer that arrives meanwhile waits for the page, so a run's changes
// are gathered and drawn together in one task. The status and the marks
// (a line and a few classes) are drawn at most every LIGHT_GAP_MS. Cards and
// history rows cost the page about the same each, so they wait until drawing
// those gathered would take at most DRAW_SHARE of the time since they were
// last drawn, and never longer than MAX_GAP_MS. What one entry costs is
// learned from each drawing and kept for the page's later runs. Only the last
// MAX_CARDS cards are kept: the column holds no more.
const LIGHT_GAP_MS = 500;
const MAX_GAP_MS = 2000;
const DRAW_SHARE = 0.04;
let entryCost = 0;

function createRunUpdates(page) {
  let status = null;
  let marksDirty = false;
  let outputs = []; // { send, ret, isError, at }: written into cards when drawn
  let commands = [];
  let lastDrawing = -Infinity;
  let lastEntries = performance.now();
  let timer = 0;
  let timerDue = Infinity;
  let drawing = false;
  let closed = false;

  const entryCount = () => outputs.length + Math.min(commands.length, COMMAND_HISTORY_LIMIT);
  const lightDue = () => (status !== null || marksDirty ? lastDrawing + LIGHT_GAP_MS : Infinity);
  const entriesDue = () => {
    if (entryCount() === 0) return Infinity;
    const gap = Math.min(Math.max(LIGHT_GAP_MS, (entryCost * entryCount()) / DRAW_SHARE), MAX_GAP_MS);
    return lastEntries + gap;
  };

  const drawEntries = () => {
    if (outputs.length) {
      page.addOutputEntries(outputs.map(({ send, ret, isError, at }) => outputEntry(send, ret, isError, at)));
    }
    if (commands.length) page.addCommandsToHistory(commands);
    outputs = [];
    commands = [];
  };
  const drawLight = () => {
    if (status !== null) page.setStatus(status);
    if (marksDirty) page.refreshScriptMarks();
    status = null;
    marksDirty = false;
  };

  // One task, so that all it changes is painted in one frame. The cost of
  // its entries is its own time and the frame's (not the wait for the frame).
  const update = () => {
    timer = 0;
    timerDue = Infinity;
    const start = performance.now();
    const entries = start >= entriesDue() ? entryCount() : 0;
    if (entries === 0 && start < lightDue()) {
      schedule();
      return;
    }
    drawing = true;
    lastDrawing = start;
    if (entries) {
      lastEntries = start;
      drawEntries();
    }
    drawLight();
    const ownTime = performance.now() - start;
    requestAnimationFrame(() => {
      const frameStart = performance.now();
      setTimeout(() => {
        const cost = ownTime + performance.now() - frameStart;
        if (entries) entryCost = cost / entries;
        drawing = false;
        schedule();
      }, 0);
    });
  };

  // One timer, for the drawing due first; a sooner one replaces it.
  function schedule() {
    if (drawing || closed) return;
    const due = Math.min(lightDue(), entriesDue());
    if (due >= timerDue) return;
    clearTimeout(timer);
    timerDue = due;
    timer = setTimeout(update, Math.max(0, due - performance.now()));
  }

  const changed = (change) => (...args) => {
    change(...args);
    schedule();
  };
  return {
    status: changed((text) => { status = text; }),
    marks: changed(() => { marksDirty = true; }),
    output: changed((send, ret, isError) => {
      outputs.push({ send, ret, isError, at: new Date() });
      if (outputs.length > MAX_CARDS) outputs.shift();
    }),
    history: changed((command) => { commands.push(command); }),
    // The run's end: everything at once, and nothing after.
    close: () => {
      closed = true;
      clearTimeout(timer);
      drawEntries();
      drawLight();
    },
  };
}

// The stores as the runner reads them: the page may replace the task store
// (a run start, the library), so each read takes the current one.
export const pageStores = (state) => liveStores(() => state.scriptVariables, state);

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

  // `quiet()` true: the run that asked for the start has ended meanwhile, so
  // the start's outcome shows on the server badge and nowhere else.
  page.autoStartMcpForScript = async (quiet = () => false) => {
    page.setStatus('MCP未启动，正在根据脚本配置自动启动...');
    try {
      const result = await page.callServerStart(scriptStartSettings(state.currentScriptConfig));
      console.log('MCP自动启动结果:', result);
      if (!quiet()) page.setStatus('MCP服务器已自动启动');
      page.updateMcpStatus(true);
      return true;
    } catch (error) {
      console.error('MCP自动启动错误:', error);
      if (!quiet()) {
        page.setStatus(startFailedStatus('MCP服务器自动启动失败', error));
        page.setOutput('启动MCP服务器', String(error), true);
      }
      page.updateMcpStatus(false);
      return false;
    }
  };

  const codeRunner = createCodeRunner({ invoke: page.invoke, agentRun: window.agent_run });
  // The updates of the run under way.
  let updates = null;

  const requestStop = () => {
    control.stop();
    showButton('stopping');
    updates.status('正在停止脚本...');
  };

  // Whether the server runs for the run, started first when it is not. A
  // stop ends the wait for that start at once; the start goes on and shows
  // its outcome on the server badge.
  const serverReady = (runControl) => state.mcpRunning
    || untilStopped(page.autoStartMcpForScript(() => runControl.stopRequested), runControl.signal).catch(() => false);

  async function run(runControl) {
    const ready = await serverReady(runControl);
    if (runControl.stopRequested) {
      updates.status(RUN_TEXTS.stopped);
      return;
    }
    if (!ready) return;
    state.scriptVariables = {};
    const turns = createPageTurns();
    await runScript({
      steps: () => state.scriptItems,
      stores: pageStores(state),
      callTool: (command) => turns.answer(page.invoke('execute_mcp_command', { command })),
      control: runControl,
      runCode: codeRunner,
      yieldToPage: turns.yieldToPage,
      sinks: {
        status: updates.status,
        output: updates.output,
        render: updates.marks,
        history: updates.history,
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
    updates = createRunUpdates(page);
    showButton('running');
    try {
      await run(runControl);
    } catch (error) {
      console.error('脚本运行错误:', error);
      updates.status(RUN_TEXTS.completed);
    } finally {
      updates.close();
      updates = null;
      control = null;
      showButton('idle');
    }
  };

  runButton?.addEventListener('click', page.runScriptFromPage);
}
