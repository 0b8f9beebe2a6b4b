// The function tree: tool items that open their templates, submenus of
// variants, step items, the three layouts, and the start of a drag into the
// script tree (moving and dropping belong to the script editor).
import {
  commandTemplates, isSnapshotFilterMarker, stepItems, subCommandTemplates, submenuData, toolItems,
} from './command_templates.js';

const SUBMENU_HIDE_MS = 150;
const FLOATING_HIDE_MS = 300;
const GHOST_OFFSET_PX = 10;
const LAYOUT_CLASSES = ['collapsed', 'floating', 'sidebar-visible'];

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function toolItemElement({ command, label, submenu }) {
  const item = element('div', submenu ? 'tree-item has-submenu' : 'tree-item');
  item.dataset.command = command;
  item.appendChild(element('span', 'tree-label', label));
  if (submenu) item.appendChild(element('span', 'submenu-arrow', '▸'));
  return item;
}

function stepItemElement({ stepType, label }) {
  const item = element('div', 'tree-item tree-step-item');
  item.dataset.stepType = stepType;
  item.appendChild(element('span', 'tree-label', label));
  return item;
}

function showGhost(event, text) {
  const ghost = element('div', 'script-drag-ghost', text);
  ghost.style.left = `${event.clientX + GHOST_OFFSET_PX}px`;
  ghost.style.top = `${event.clientY + GHOST_OFFSET_PX}px`;
  document.body.appendChild(ghost);
  return ghost;
}

// Fills the `.tree-items` box of `sidebar` and binds the tree. Every hook is
// optional: showCommandDialog(template, title), showSnapshotFilterDialog(marker),
// showToolHelp(toolName), handleStepTypeFromTree(stepType), beginDrag(dragState).
export function initFunctionTree(sidebar, hooks = {}) {
  const box = sidebar?.querySelector('.tree-items');
  if (!box) return;

  let activeSubmenu = null;
  let submenuHideTimer = null;
  let floatingHideTimer = null;

  const isFloating = () => sidebar.classList.contains('floating');

  function cancelSubmenuHide() {
    clearTimeout(submenuHideTimer);
  }

  function scheduleSubmenuHide() {
    submenuHideTimer = setTimeout(hideSubmenu, SUBMENU_HIDE_MS);
  }

  function scheduleFloatingHide() {
    clearTimeout(floatingHideTimer);
    floatingHideTimer = setTimeout(() => {
      if (!activeSubmenu) sidebar.classList.remove('sidebar-visible');
    }, FLOATING_HIDE_MS);
  }

  function hideSubmenu() {
    activeSubmenu?.remove();
    activeSubmenu = null;
    if (isFloating() && !sidebar.matches(':hover')) scheduleFloatingHide();
  }

  function chooseEntry({ key, label }) {
    const template = subCommandTemplates[key];
    if (isSnapshotFilterMarker(template)) hooks.showSnapshotFilterDialog?.(template);
    else if (template) hooks.showCommandDialog?.(template, `⚡ ${label}`);
    hideSubmenu();
  }

  function showSubmenu(item, entries) {
    activeSubmenu?.remove();
    const menu = element('div', 'submenu');
    for (const entry of entries) {
      const row = element('div', 'submenu-item', entry.label);
      row.dataset.sub = entry.key;
      row.addEventListener('click', () => chooseEntry(entry));
      menu.appendChild(row);
    }
    menu.addEventListener('mouseenter', cancelSubmenuHide);
    menu.addEventListener('mouseleave', scheduleSubmenuHide);
    document.body.appendChild(menu);
    const rect = item.getBoundingClientRect();
    menu.style.left = `${rect.right + 5}px`;
    menu.style.top = `${rect.top}px`;
    menu.classList.add('show');
    activeSubmenu = menu;
  }

  function bindToolItem(item, tool) {
    const template = commandTemplates[tool.command];
    item.addEventListener('mouseenter', () => {
      cancelSubmenuHide();
      if (tool.submenu && submenuData[tool.command]) showSubmenu(item, submenuData[tool.command]);
    });
    item.addEventListener('mouseleave', scheduleSubmenuHide);
    item.addEventListener('click', () => {
      hooks.showToolHelp?.(tool.command);
      if (template) hooks.showCommandDialog?.(template, `⚡ ${tool.label}`);
    });
    if (template) {
      bindDragStart(item, `⚡ ${tool.label}`, {
        sourcePathStr: `__sidebar__:${tool.command}`, sidebarCommand: template, sidebarStepType: null,
      });
    }
  }

  function bindStepItem(item, step) {
    item.addEventListener('click', () => hooks.handleStepTypeFromTree?.(step.stepType));
    bindDragStart(item, step.label, {
      sourcePathStr: `__sidebar_step__:${step.stepType}`, sidebarCommand: null, sidebarStepType: step.stepType,
    });
  }

  function bindDragStart(item, ghostText, source) {
    item.addEventListener('mousedown', (event) => {
      if (event.button !== 0 || !hooks.beginDrag) return;
      event.preventDefault();
      const ghost = showGhost(event, ghostText);
      hooks.beginDrag({ ...source, sourceElement: null, ghost });
    });
  }

  function bindLayoutButtons() {
    for (const button of sidebar.querySelectorAll('.sidebar-btn')) {
      button.addEventListener('click', () => {
        sidebar.classList.remove(...LAYOUT_CLASSES);
        if (button.dataset.state && button.dataset.state !== 'normal') sidebar.classList.add(button.dataset.state);
      });
    }
    sidebar.addEventListener('mouseenter', () => {
      if (!isFloating()) return;
      clearTimeout(floatingHideTimer);
      sidebar.classList.add('sidebar-visible');
    });
    sidebar.addEventListener('mouseleave', () => {
      if (isFloating()) scheduleFloatingHide();
    });
  }

  const fragment = document.createDocumentFragment();
  for (const tool of toolItems) {
    const item = toolItemElement(tool);
    bindToolItem(item, tool);
    fragment.appendChild(item);
  }
  fragment.appendChild(element('div', 'tree-separator'));
  for (const step of stepItems) {
    const item = stepItemElement(step);
    bindStepItem(item, step);
    fragment.appendChild(item);
  }
  box.replaceChildren(fragment);
  bindLayoutButtons();
}
