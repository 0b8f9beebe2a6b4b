// Runs each task's script with the shared runner on the task's own server
// or tab. Each run has its own stop control, so a stop, a stopped server or a
// deleted task ends that run alone, at its next check at any depth.
import { createCodeRunner } from '../common/page_code.js';
import { MULTI_AGENT_RUN_OPTIONS, createRunControl, runScript } from '../common/script_runner.js';
import { liveStores } from '../common/variables.js';

export function initTaskRuns(page) {
  const { state, invoke } = page;
  const runCode = createCodeRunner({ invoke, agentRun: (command, args, options) => invoke(command, args ?? {}, options) });

  // Stops the task's run, if one is going on.
  page.requestRunStop = (task) => {
    task.stopRequested = true;
    task.runControl?.stop();
  };

  function runContext(task) {
    const id = task.id;
    const current = () => page.liveTask(id) === task;
    const { signal } = task.runControl;
    return {
      steps: () => (current() ? task.scriptItems : []),
      stores: liveStores(() => task.variables, state),
      // A call still waiting for the shared browser is dropped with the stop.
      callTool: (command) => invoke('mcp_instance_execute', { instanceId: id, command }, { signal }),
      control: task.runControl,
      runCode,
      options: MULTI_AGENT_RUN_OPTIONS,
      sinks: {
        status: (text) => page.setStatus(id, text),
        output: (send, ret, isError) => page.addOutput(id, send, ret, isError),
        render: () => page.renderScriptListSoon(id),
        variablesChanged: () => {
          page.renderVariablesPanel(id);
          page.refreshVariablesPanels(id);
        },
      },
    };
  }

  page.runScript = async (id) => {
    const task = page.liveTask(id);
    if (!task || task.running || task.stopping || task.deleting) return;
    if (!Array.isArray(task.scriptItems) || task.scriptItems.length === 0) {
      page.setStatus(id, '脚本为空');
      return;
    }
    if (!task.mcpRunning) {
      page.setStatus(id, 'MCP未启动，请先启动');
      return;
    }
    task.variables = {};
    page.refreshVariablesPanels();
    task.stopRequested = false;
    task.runControl = createRunControl();
    task.running = true;
    page.refreshButtons(id);
    try {
      await runScript(runContext(task));
    } finally {
      task.running = false;
      task.stopRequested = false;
      task.runControl = null;
      page.refreshButtons(id);
    }
  };

  page.stopScript = (id) => {
    const task = page.liveTask(id);
    if (!task) return;
    page.requestRunStop(task);
    page.setStatus(id, '正在停止...');
  };
}
