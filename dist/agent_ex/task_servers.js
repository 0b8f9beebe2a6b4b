// Start and stop of a task's server or tab, start-all and stop-all,
// deletion and navigation. A start in flight is part of the task's state
// (`startPending`): its button stays disabled, start-all passes it by, and a
// deletion or stop-all calls off an own browser's start, or waits for a tab
// task's, before stopping what it started.
import { SEARCH_HOME } from '../common/example_scripts.js';
import { callBody, callTool, failureText } from '../common/step_actions.js';
const isTab = (task) => task.browserMode === 'new-tab';

// A task's browser settings from `source`, each missing one at its default.
export function launchSettings(source) {
  return {
    projectId: source.projectId ?? '',
    proxyServer: source.proxyServer ?? '',
    launchArgs: source.launchArgs ?? '',
    userAgent: source.userAgent ?? '',
    windowX: source.windowX ?? -1,
    windowY: source.windowY ?? -1,
    windowWidth: source.windowWidth ?? 0,
    windowHeight: source.windowHeight ?? 0,
  };
}

function startArguments(task) {
  return { instanceId: task.id, browserMode: task.browserMode || 'new-browser', ...launchSettings(task) };
}

// Another task with its own browser that holds, or is taking, the same
// profile folder: two browsers cannot share one.
function profileHolder(tasks, task) {
  if (isTab(task) || task.projectId === '') return null;
  return Object.values(tasks).find((other) => other !== task && !isTab(other) && other.projectId === task.projectId
    && (other.mcpRunning || other.startPending !== null)) ?? null;
}

export function initTaskServers(page) {
  const { state, invoke } = page;

  async function startTask(task) {
    const id = task.id;
    const holder = profileHolder(state.tasks, task);
    if (holder) {
      page.setStatus(id, 'MCP启动失败');
      page.addOutput(id, '启动MCP实例', `❌ 项目ID ${task.projectId} 的浏览器目录正被任务「${holder.name}」(${holder.id}) 使用，请先停止该任务或改用其他项目ID`, true);
      return;
    }
    page.setStatus(id, '正在启动MCP...');
    try {
      await invoke('mcp_instance_start', startArguments(task));
      task.mcpRunning = true;
      page.updateMcpStatus(id);
      page.setStatus(id, 'MCP已启动');
      page.addOutput(id, '启动MCP实例', `✅ MCP实例已启动 (${isTab(task) ? '共享浏览器·新标签页' : '独立浏览器'})`);
    } catch (error) {
      task.mcpRunning = false;
      page.updateMcpStatus(id);
      page.setStatus(id, 'MCP启动失败');
      page.addOutput(id, '启动MCP实例', `❌ ${failureText(error)}`, true);
    }
  }

  page.startMcp = async (id) => {
    const task = page.liveTask(id);
    if (!task || task.mcpRunning || task.startPending !== null || task.deleting) return;
    task.startPending = startTask(task);
    page.refreshButtons(id);
    try {
      await task.startPending;
    } finally {
      task.startPending = null;
      page.refreshButtons(id);
      page.updateTaskCount();
    }
  };

  // The task's run is told first: a stop the user asked for is no failure
  // of the step that was under way, and no run starts while the stop lasts.
  page.stopMcp = async (id) => {
    const task = page.liveTask(id);
    if (!task || !task.mcpRunning || task.stopping) return;
    page.requestRunStop(task);
    task.stopping = true;
    page.refreshButtons(id);
    page.setStatus(id, '正在停止MCP...');
    try {
      await invoke('mcp_instance_stop', { instanceId: id });
      task.mcpRunning = false;
      page.updateMcpStatus(id);
      page.setStatus(id, 'MCP已停止');
      page.addOutput(id, '停止MCP实例', `✅ ${isTab(task) ? '标签页已关闭' : 'MCP实例已停止'}`);
    } catch (error) {
      page.addOutput(id, '停止MCP实例', `❌ ${failureText(error)}`, true);
    } finally {
      task.stopping = false;
      page.refreshButtons(id);
    }
    page.updateTaskCount();
  };

  // Stops the task's server or tab, a start in flight included: an own
  // browser's start is called off (the backend ends it at once); a tab
  // task's start is waited for, then its tab is closed.
  async function stopWithStart(task) {
    if (task.startPending !== null) {
      // Should the call-off fail, the stop below ends what the start made.
      const calledOff = isTab(task) ? null : invoke('mcp_instance_stop', { instanceId: task.id }).catch(() => {});
      await task.startPending;
      await calledOff;
    }
    await page.stopMcp(task.id);
  }

  // The card goes once its run is stopped and its server or tab is.
  page.deleteTask = async (id) => {
    const task = page.liveTask(id);
    if (!task || task.deleting) return;
    if ((task.mcpRunning || task.startPending !== null) && !confirm('该任务MCP正在运行，确定要停止并删除吗？')) return;
    task.deleting = true;
    page.requestRunStop(task);
    page.refreshButtons(id);
    await stopWithStart(task);
    page.removeCard(id);
    delete state.tasks[id];
    page.updateTaskCount();
    page.showEmptyNotice();
  };

  page.openBrowser = (id) => {
    const task = page.liveTask(id);
    if (!task) return;
    if (!task.mcpRunning) {
      alert('请先启动MCP实例');
      return;
    }
    const url = prompt('输入要打开的URL：', SEARCH_HOME);
    if (!url) return;
    const sent = `🌐 打开: ${url}`;
    const env = { callTool: (command) => invoke('mcp_instance_execute', { instanceId: id, command }) };
    callTool(env, callBody('browser_navigate', { url })).then(
      () => page.addOutput(id, sent, '✅ 已打开'),
      (error) => page.addOutput(id, sent, `❌ ${failureText(error)}`, true),
    );
  };

  async function eachTask(wanted, act) {
    for (const id of Object.keys(state.tasks)) {
      const task = page.liveTask(id);
      if (task && wanted(task)) await act(id);
    }
  }

  // The last click of start-all or stop-all decides: the walk of an earlier
  // one goes no further.
  let allRound = 0;
  page.els.startAllBtn.addEventListener('click', () => {
    const round = ++allRound;
    return eachTask((task) => round === allRound && !task.mcpRunning && task.startPending === null && !task.deleting,
      page.startMcp);
  });
  // Every run is told at once, so none goes on while the servers stop one by one.
  page.els.stopAllBtn.addEventListener('click', () => {
    const round = ++allRound;
    for (const task of Object.values(state.tasks)) page.requestRunStop(task);
    return eachTask((task) => round === allRound && (task.mcpRunning || task.startPending !== null),
      (id) => stopWithStart(page.liveTask(id)));
  });
}
