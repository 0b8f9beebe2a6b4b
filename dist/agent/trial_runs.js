// Trial runs from the insert dialog's test button: the step the form
// describes runs once through the runner core's actions, against the main
// server and the page's stores. Each trial is tagged: a newer trial of a
// dialog ends the older one there, as the dialog's close does.
import { abortableSleep } from '../common/script_runner.js';
import { createCodeRunner } from '../common/page_code.js';
import { copyStores, createTrialTags, runStepTrial } from '../common/step_trials.js';
import { pageStores } from './script_run.js';

// Adds testStepFromDialog({ kind, step, showResult }) to `page`, the hook of
// the insert dialog's test button.
export function initTrialRuns(page) {
  const { state } = page;
  const stores = pageStores(state);
  const runCode = createCodeRunner({ invoke: page.invoke, agentRun: window.agent_run });
  // One set of tags per dialog (each dialog has its own showResult).
  const tagsByDialog = new WeakMap();
  let storeCopies = copyStores(stores);

  // A page-code dialog reports changes against the stores at its opening.
  const showStepTypeDialog = page.showStepTypeDialog;
  if (showStepTypeDialog) {
    page.showStepTypeDialog = (kind) => {
      if (kind === 'js_exec') storeCopies = copyStores(stores);
      return showStepTypeDialog(kind);
    };
  }

  page.testStepFromDialog = async ({ step, showResult, button }) => {
    if (!state.mcpRunning) {
      page.setStatus('MCP服务器未启动');
      return;
    }
    if (!tagsByDialog.has(showResult)) tagsByDialog.set(showResult, createTrialTags());
    const tags = tagsByDialog.get(showResult);
    const tag = tags.next();
    const show = (text, failed = false) => {
      if (tags.isNewest(tag)) showResult(text, failed);
    };
    const { text, failed } = await runStepTrial(step, {
      stores,
      callTool: (command) => page.invoke('execute_mcp_command', { command }),
      random: Math.random,
      sleep: abortableSleep,
      runCode,
      storeCopies,
      // The dialog closed (its overlay left the document), or a newer trial
      // of it started: this one, and its code, may act no more.
      dismissed: () => button?.isConnected === false || !tags.isNewest(tag),
      onProgress: (progress) => show(progress),
      onSnapshot: (resultText) => {
        state.lastSnapshotData = resultText;
      },
    });
    show(text, failed);
  };
}
