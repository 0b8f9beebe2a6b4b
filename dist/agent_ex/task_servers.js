// Start and stop of a task's server or tab, start-all and stop-all,
// deletion, navigation, and the stop of every task when the page is left. A
// start in flight is part of the task's state (`startPending`): its button
// stays disabled, start-all passes it by, and a deletion or stop-all calls
// off an own browser's start, or waits for a tab task's, before stopping
// what it started.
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

  // Times the page was left. The page stops its tasks as it leaves; shown
  // again from the history cache, an answer to a call made before then says
  // nothing about the task any more.
  let leaves = 0;

  async function startTask(task) {
    const id = task.id;
    const holder = profileHolder(state.tasks, task);
    if (holder) {
      page.setStatus(id, 'MCP启动失败');
      page.addOutput(id, '启动MCP实例', `❌ 项目ID ${task.projectId} 的浏览器目录正被任务「${holder.name}」(${holder.id}) 使用，请先停止该任务或改用其他项目ID`, true);
      return;
    }
    page.setStatus(id, '正在启动MCP...');
    const asked = leaves;
    try {
      await invoke('mcp_instance_start', startArguments(task));
      if (asked !== leaves) return;
      task.mcpRunning = true;
      page.updateMcpStatus(id);
      page.setStatus(id, 'MCP已启动');
      page.addOutput(id, '启动MCP实例', `✅ MCP实例已启动 (${isTab(task) ? '共享浏览器·新标签页' : '独立浏览器'})`);
    } catch (error) {
      if (asked !== leaves) return;
      task.mcpRunning = false;
      page.updateMcpStatus(id);
      page.setStatus(id, 'MCP启动失败');
      page.addOutput(id, '启动MCP实例', `❌ ${failureText(error)}`, true);
    }
  }

  page.startMcp = async (id) => {
    const task = page.liveTask(id);
    if (!task || task.mcpRunning || task.startPending !== null || task.deleting) return;
    const pending = startTask(task);
    task.startPending = pending;
    page.refreshButtons(id);
    try {
      await pending;
    } finally {
      // Unless the page, left meanwhile, has shown the task stopped since.
      if (task.startPending === pending) {
        task.startPending = null;
        page.refreshButtons(id);
        page.updateTaskCount();
      }
    }
  };

  function showStopped(task) {
    task.mcpRunning = false;
    page.updateMcpStatus(task.id);
    page.setStatus(task.id, 'MCP已停止');
    page.addOutput(task.id, '停止MCP实例', `✅ ${isTab(task) ? '标签页已关闭' : 'MCP实例已停止'}`);
  }

  // The task's run is told first: a stop the user asked for is no failure
  // of the step that was under way, and no run starts while the stop lasts.
  page.stopMcp = async (id) => {
    const task = page.liveTask(id);
    if (!task || !task.mcpRunning || task.stopping) return;
    page.requestRunStop(task);
    task.stopping = true;
    page.refreshButtons(id);
    page.setStatus(id, '正在停止MCP...');
    const asked = leaves;
    const answer = await invoke('mcp_instance_stop', { instanceId: id }).then(() => ({ ok: true }), (error) => ({ ok: false, error }));
    if (asked !== leaves) return;
    task.stopping = false;
    if (answer.ok) showStopped(task);
    else page.addOutput(id, '停止MCP实例', `❌ ${failureText(answer.error)}`, true);
    page.refreshButtons(id);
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
    if (page.liveTask(id) === task) removeTask(id);
  };

  function removeTask(id) {
    page.removeCard(id);
    delete state.tasks[id];
    page.updateTaskCount();
    page.showEmptyNotice();
  }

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

  // Leaving the page (back to the launcher, a reload, the window closing)
  // stops its tasks and the starts in flight, as the console stops its
  // server: no page would show them afterwards. Runs are told first, so a
  // tab task's call still at the shared server is called off before its tab
  // closes. Nothing waits for an answer; any walk of start-all or stop-all
  // goes no further.
  page.leavePage = () => {
    leaves += 1;
    allRound += 1;
    for (const task of Object.values(state.tasks)) {
      page.requestRunStop(task);
      if (task.mcpRunning || task.startPending !== null) {
        invoke('mcp_instance_stop', { instanceId: task.id }).catch((error) => console.error(error));
      }
    }
  };

  // Shown again from the history cache: every task is as the page left it,
  // stopped; one that was being deleted is gone.
  page.showLeftStopped = () => {
    for (const task of Object.values(state.tasks)) {
      const wasOn = task.mcpRunning || task.startPending !== null;
      task.startPending = null;
      task.stopping = false;
      if (task.deleting) removeTask(task.id);
      else if (wasOn) showStopped(task);
      else page.refreshButtons(task.id);
    }
    page.updateTaskCount();
  };
}
