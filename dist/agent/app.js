// The single-agent console: page state, element handles and the start order.
// Every backend call of the page goes through `invoke`; without the host
// bridge the page stops here and binds nothing.
const { invoke } = window.__HOST__.core;

import { getItemByPath } from '../common/steps.js';
import { referenceLookup } from '../common/variables.js';
import { initCommandDialog } from './command_dialog.js';
import { initCommandInput } from './command_input.js';
import { initFunctionTree } from './function_tree.js';
import { openHelpWindow } from './help_window.js';
import { initHistories, loadHistories } from './histories.js';
import { initOutputLog } from './output_log.js';
import { initParamHelp } from './param_help.js';
import { initScriptEditor } from './script_editor.js';
import { initServerControl } from './server_control.js';
// Script runner
import { initFindElementDialog } from './find_element_dialog.js';
import { initScriptRun } from './script_run.js';
import { initSnapshotFilter } from './snapshot_filter.js';
import { initTrialRuns } from './trial_runs.js';
// Script library
import { initScriptLibrary, readQueryKeys, startScriptLibrary } from './script_library.js';
import { initVariablesPopup } from '../common_dom/variables_popup.js';
import { showProfileDirsDialog } from '../common_dom/profile_dirs_dialog.js';
import { elementsById } from '../common_dom/dom.js';

// Lets code of the page's script steps call any backend command.
window.agent_run = async (command, args) => invoke(command, args ?? {});

function createPageState() {
  return {
    mcpRunning: false,
    mcpStartsPending: 0,
    commandHistory: [],
    urlHistory: [],
    autoScrollEnabled: true,
    lastSnapshotData: null,
    scriptItems: [],
    scriptVariables: {},
    globalVariables: {},
    localVariables: {},
    currentScriptName: '',
    currentScriptConfig: {
      project_id: '', proxy_enabled: false, proxy_server: '', launch_args: '',
      window_x: -1, window_y: -1, window_width: 0, window_height: 0, user_agent: '',
    },
    scriptDragState: null,
  };
}

// Handles of every element with an id (`url-input` → els.urlInput), plus the
// two side columns.
function elementHandles() {
  const els = elementsById();
  els.sidebar = document.querySelector('.sidebar');
  els.outputColumn = document.querySelector('.right-sidebar');
  return els;
}

document.addEventListener('DOMContentLoaded', async () => {
  const state = createPageState();
  const page = {
    state,
    els: elementHandles(),
    invoke,
    // The script editor draws the tree; until it is bound there is nothing to draw.
    renderScriptList: () => {},
    findScriptStep: (pathText) => getItemByPath(state.scriptItems, pathText),
    // The stores are read at each call: a run or the library may replace them.
    referenceOptions: () => ({
      ...referenceLookup({ task: state.scriptVariables, local: state.localVariables, global: state.globalVariables }),
      dollarBraceForm: true,
    }),
  };
  if (readQueryKeys().embedded) document.body.classList.add('embedded');

  loadHistories(state, localStorage);
  initOutputLog(page);
  initHistories(page, localStorage);
  initServerControl(page);
  initCommandInput(page);
  initCommandDialog(page);
  initParamHelp(page);
  initFunctionTree(page.els.sidebar, {
    showCommandDialog: (command, title) => page.showCommandDialog({ command, title }),
    showToolHelp: (toolName) => page.showCommandInfo(toolName),
    // Script editor
    handleStepTypeFromTree: (stepType) => page.handleStepTypeFromTree(stepType),
    beginDrag: (dragState) => page.beginDrag(dragState),
    // Script runner
    showSnapshotFilterDialog: (marker) => page.showSnapshotFilterDialog(marker),
  });
  initScriptEditor(page);
  initScriptLibrary(page);
  // Script runner (after the editor: the trials hook into its dialogs)
  initScriptRun(page);
  initTrialRuns(page);
  initSnapshotFilter(page);
  initFindElementDialog(page);

  page.els.helpBtn?.addEventListener('click', openHelpWindow);

  page.renderHistoryList();
  page.updateMcpStatus(false);

  // The library's start loads the script whose settings the automatic server start uses.
  await startScriptLibrary(page);
  page.renderScriptList();
  page.els.scriptConfigBtn?.addEventListener('click', page.showScriptConfigDialog);
  page.els.dirMaintainBtn?.addEventListener('click', () =>
    showProfileDirsDialog({ invoke, setStatus: page.setStatus }));
  initVariablesPopup(page);
  page.scheduleAutoStart();
});
