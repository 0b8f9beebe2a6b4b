// The multi-agent console: page state, element handles and the start order.
// Every backend call of the page goes through `invoke`; without the host
// bridge the page stops here and binds nothing.
const { invoke } = window.__HOST__.core;

import { openHelpWindow } from '../agent/help_window.js';
import { initVariablesPopup } from '../common_dom/variables_popup.js';
import { SEEDINGS, seedExamples } from '../common/example_scripts.js';
import { showProfileDirsDialog } from '../common_dom/profile_dirs_dialog.js';
import { initDialogFrame } from './dialog_frame.js';
import { initScriptEditing } from './script_editing.js';
import { initTaskCards } from './task_cards.js';
import { initTaskCreation } from './task_creation.js';
import { initTaskOutput } from './task_output.js';
import { initTaskRuns } from './task_runs.js';
import { initTaskServers } from './task_servers.js';
import { withServerTurns } from './tool_calls.js';
import { initVariablesPanel } from './variables_panel.js';
import { elementsById } from '../common_dom/dom.js';

document.addEventListener('DOMContentLoaded', () => {
  const page = {
    state: {
      // TaskRecords by id, in creation order.
      tasks: {},
      taskCounter: 0,
      globalVariables: {},
      localVariables: {},
    },
    els: elementsById(),
    // Tab tasks' tool calls take turns on the shared browser here.
    invoke: withServerTurns(invoke, (id) => page.liveTask(id)),
  };
  initTaskCards(page);
  initTaskOutput(page);
  initDialogFrame(page);
  initTaskServers(page);
  initTaskRuns(page);
  initTaskCreation(page);
  initScriptEditing(page);
  initVariablesPanel(page);
  // The task tab spans every task's store, in creation order.
  initVariablesPopup(page, {
    taskStores: () => Object.values(page.state.tasks).map((task) => ({
      get store() {
        return task.variables;
      },
      changed: () => page.renderVariablesPanel(task.id),
    })),
    sharedChanged: () => page.refreshVariablesPanels(),
    setStatus: () => {},
  });
  // Leaving the page stops its tasks; shown again from the history cache,
  // it shows them stopped.
  window.addEventListener('pagehide', page.leavePage);
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) page.showLeftStopped();
  });
  page.els.helpBtn.addEventListener('click', openHelpWindow);
  page.updateTaskCount();
  // Nothing of the page waits for the examples.
  seedExamples(invoke, SEEDINGS.agentEx);
  page.els.dirMaintainBtn.addEventListener('click', () => showProfileDirsDialog({ invoke }));
});
