// The visual script editor of the page: the tree, drag and drop, the step
// dialogs, the toolbar with source mode, and the code text tools that the
// command editor dialog shares.
import { editTools } from '../common/code_text_tools.js';
import { initScriptDrag } from './script_drag.js';
import { initScriptTree } from './script_tree.js';
import { initSourceMode } from './source_mode.js';
import { initStepDialogs } from './step_dialogs.js';

export function initScriptEditor(page) {
  page.codeTextTools = editTools;
  initScriptTree(page);
  initSourceMode(page);
  initStepDialogs(page);
  initScriptDrag(page);
  page.renderScriptList();
}
