// The task cards: building one card, its read-only step list, its server
// status and buttons, the status line and the toolbar counter.
import { readCodeAheadSoon } from '../common/code_ahead.js';
import { stepRows } from '../common/step_rows.js';
import { el } from './dom.js';

const DRAW_GAP_MS = 200;
const MODE_WORDS = Object.freeze({ tab: '标签页', browser: 'MCP' });
const isTab = (task) => task.browserMode === 'new-tab';

function cardMarkup(task) {
  const id = task.id;
  const tab = isTab(task);
  const handles = {};
  const keep = (name, node) => {
    handles[name] = node;
    return node;
  };
  const card = el('div', { id: `task-${id}`, className: 'task-card' }, [
    el('div', { className: 'task-header' }, [
      keep('dot', el('span', { id: `status-dot-${id}`, className: 'task-status-dot stopped' })),
      keep('name', el('input', { id: `name-${id}`, className: 'task-name', type: 'text', value: task.name })),
      keep('mcpStatus', el('span', { id: `mcp-status-${id}`, className: 'task-mcp-status stopped', text: tab ? '标签页未启动' : 'MCP未启动' })),
      el('div', { className: 'task-header-buttons' }, [
        keep('start', el('button', { id: `mcp-start-${id}`, className: 'btn btn-small btn-success', text: tab ? '▶ 启动标签页' : '▶ 启动MCP' })),
        keep('stop', el('button', { id: `mcp-stop-${id}`, className: 'btn btn-small btn-danger', text: tab ? '⏹ 关闭标签页' : '⏹ 停止MCP', disabled: true })),
        keep('browser', el('button', { id: `open-browser-${id}`, className: 'btn btn-small', text: '🌐 浏览器' })),
        keep('delete', el('button', { id: `delete-${id}`, className: 'btn btn-small btn-danger', text: '🗑️ 删除' })),
      ]),
    ]),
    el('div', { className: 'task-body' }, [
      el('div', { className: 'task-script' }, [
        el('div', { className: 'section-heading' }, [
          el('span', { text: '📜 脚本步骤' }),
          keep('edit', el('button', { id: `edit-script-${id}`, className: 'btn btn-tiny', text: '编辑' })),
          keep('reload', el('button', { id: `reload-script-${id}`, className: 'btn btn-tiny', text: '重载' })),
        ]),
        keep('script', el('div', { id: `script-${id}`, className: 'script-list' })),
        el('div', { className: 'script-controls' }, [
          keep('run', el('button', { id: `run-${id}`, className: 'btn btn-small btn-primary', text: '▶ 运行' })),
          keep('runStop', el('button', { id: `stop-${id}`, className: 'btn btn-small btn-danger', text: '⏹ 停止', disabled: true })),
          keep('clear', el('button', { id: `clear-output-${id}`, className: 'btn btn-small', text: '清空输出' })),
        ]),
      ]),
      el('div', { className: 'task-output' }, [
        el('div', { className: 'section-heading' }, [
          el('span', { text: '📋 输出结果' }),
          keep('count', el('span', { id: `output-count-${id}`, className: 'output-count', text: '0 条' })),
        ]),
        keep('output', el('div', { id: `output-${id}`, className: 'output-area' })),
      ]),
    ]),
    keep('vars', el('div', { id: `vars-${id}`, className: 'task-vars', style: 'display: none;' }, [
      el('div', { className: 'section-heading' }, [
        el('span', { text: '📊 变量' }),
        keep('varsToggle', el('button', { id: `toggle-vars-${id}`, className: 'btn btn-tiny', text: '收起' })),
      ]),
      keep('varsContent', el('div', { id: `vars-content-${id}`, className: 'vars-content' })),
    ])),
    el('div', { className: 'task-footer' }, [
      keep('status', el('span', { id: `footer-status-${id}`, className: 'footer-status', text: task.status })),
      el('span', { className: 'task-id', text: `ID: ${id}` }),
    ]),
  ]);
  return { card, ...handles };
}

const rowClass = (row) => (row.status ? `script-item ${row.status}` : 'script-item');

function scriptRow(row) {
  const indent = `padding-left: ${8 + row.depth * 12}px;`;
  if (row.isElse) {
    return el('div', { className: 'script-item else-row', style: indent }, [
      el('span', { className: 'step-icon', text: '↪' }), el('span', { className: 'step-text', text: 'else' }),
    ]);
  }
  return el('div', { className: rowClass(row), style: indent }, [
    el('span', { className: 'step-icon', text: row.icon }),
    row.isAsync ? el('span', { className: 'async-badge', title: '异步执行', text: '⚡' }) : null,
    el('span', { className: 'step-text', text: row.text }),
  ]);
}

// Everything a row shows but its run mark.
const rowShape = (row) => (row.isElse ? `else:${row.depth}` : JSON.stringify([row.depth, row.icon, row.text, row.isAsync]));

// The step list as drawn: its rows' shapes and nodes. A redraw whose rows
// differ only in their marks changes those rows' classes and nothing else,
// so a run's steady stream of marks makes no new nodes and little layout.
function drawScriptList(list, drawn, rows) {
  const shapes = rows.map(rowShape);
  if (drawn && shapes.length === drawn.shapes.length && shapes.every((shape, i) => shape === drawn.shapes[i])) {
    rows.forEach((row, i) => {
      if (!row.isElse && drawn.nodes[i].className !== rowClass(row)) drawn.nodes[i].className = rowClass(row);
    });
    return drawn;
  }
  const nodes = rows.map(scriptRow);
  if (nodes.length === 0) list.replaceChildren(el('div', { className: 'script-empty', text: '无脚本步骤' }));
  else list.replaceChildren(...nodes);
  return { shapes, nodes };
}

// Adds the card functions to `page`; `page.cards` maps a task id to its
// card's element handles.
export function initTaskCards(page) {
  const { state, els } = page;
  page.cards = new Map();
  const live = (id) => (Object.hasOwn(state.tasks, id) ? state.tasks[id] : null);
  page.liveTask = live;

  // Runs write statuses and marks step by step; the cards show them a few
  // times a second, since painting twenty changed cards takes the page
  // longer than many steps.
  const toDraw = { status: new Set(), list: new Set() };
  let lastDraw = 0;
  const drawPending = () => {
    lastDraw = performance.now();
    for (const id of toDraw.status) {
      const task = live(id);
      if (task) page.cards.get(id).status.textContent = task.status;
    }
    for (const id of toDraw.list) page.renderScriptList(id);
    toDraw.status.clear();
    toDraw.list.clear();
  };
  const drawSoon = (kind, id) => {
    if (toDraw.status.size === 0 && toDraw.list.size === 0) {
      const wait = Math.max(0, lastDraw + DRAW_GAP_MS - performance.now());
      setTimeout(() => requestAnimationFrame(drawPending), wait);
    }
    toDraw[kind].add(id);
  };

  page.setStatus = (id, text) => {
    const task = live(id);
    if (!task) return;
    task.status = String(text);
    drawSoon('status', id);
  };
  page.renderScriptListSoon = (id) => drawSoon('list', id);

  // The card's buttons from the task's state.
  page.refreshButtons = (id) => {
    const task = live(id);
    if (!task) return;
    const card = page.cards.get(id);
    card.start.disabled = task.mcpRunning || task.startPending !== null || task.deleting;
    card.stop.disabled = !task.mcpRunning || task.stopping || task.deleting;
    card.run.disabled = task.running || task.stopping || task.deleting;
    card.run.textContent = task.running ? '⏳ 运行中' : '▶ 运行';
    card.runStop.disabled = !task.running;
    card.delete.disabled = task.deleting;
  };

  page.updateMcpStatus = (id) => {
    const task = live(id);
    if (!task) return;
    const card = page.cards.get(id);
    const word = isTab(task) ? MODE_WORDS.tab : MODE_WORDS.browser;
    const on = task.mcpRunning ? 'running' : 'stopped';
    card.mcpStatus.textContent = word + (task.mcpRunning ? '运行中' : '未启动');
    card.mcpStatus.className = `task-mcp-status ${on}`;
    card.dot.className = `task-status-dot ${on}`;
    card.card.classList.toggle('running', task.mcpRunning);
    page.refreshButtons(id);
  };

  page.renderScriptList = (id) => {
    const task = live(id);
    if (!task) return;
    const card = page.cards.get(id);
    card.drawnList = drawScriptList(card.script, card.drawnList, stepRows(task.scriptItems));
    readCodeAheadSoon(task.scriptItems);
  };

  page.updateTaskCount = () => {
    const all = Object.values(state.tasks);
    const running = all.filter((task) => task.mcpRunning).length;
    els.taskCount.textContent = `${all.length} 个任务，${running} 个运行中`;
    els.startAllBtn.disabled = all.length === 0;
    els.stopAllBtn.disabled = running === 0;
  };

  page.showEmptyNotice = () => {
    els.taskEmpty.style.display = Object.keys(state.tasks).length === 0 ? '' : 'none';
  };

  // Builds the task's card, binds its events and draws it.
  page.addCard = (task) => {
    const handles = cardMarkup(task);
    page.cards.set(task.id, handles);
    els.taskContainer.appendChild(handles.card);
    bindCard(page, task.id, handles);
    page.showEmptyNotice();
    page.renderScriptList(task.id);
    page.updateMcpStatus(task.id);
    page.updateTaskCount();
  };

  page.removeCard = (id) => {
    page.cards.get(id)?.card.remove();
    page.cards.delete(id);
  };
}

function bindCard(page, id, card) {
  const on = (node, handler) => node.addEventListener('click', handler);
  on(card.start, () => page.startMcp(id));
  on(card.stop, () => page.stopMcp(id));
  on(card.browser, () => page.openBrowser(id));
  on(card.delete, () => page.deleteTask(id));
  on(card.run, () => page.runScript(id));
  on(card.runStop, () => page.stopScript(id));
  on(card.clear, () => page.clearOutput(id));
  on(card.edit, () => page.editScript(id));
  on(card.reload, () => page.reloadScript(id));
  card.name.addEventListener('change', () => {
    const task = page.liveTask(id);
    if (task) task.name = card.name.value;
  });
  // The panel's own heading stays, so the toggle can show the content again.
  on(card.varsToggle, () => {
    const shown = card.varsContent.style.display === 'none';
    card.varsContent.style.display = shown ? '' : 'none';
    card.varsToggle.textContent = shown ? '收起' : '展开';
    if (shown) page.renderVariablesPanel(id);
  });
}
