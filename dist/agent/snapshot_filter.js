// The snapshot filter dialog: scans the page's snapshot, narrows its
// elements as the user types, and turns an element into a tool-call step, a
// variable step or the command input's text. Every text of the snapshot
// reaches the dialog as text; the cards share one click handler.
import {
  FILTER_FIELDS, FILTER_KINDS, QUICK_ACTIONS, actionCommand, createElementReader, defaultCommand, filterElements,
  filterValues,
} from '../common/snapshot_filter.js';
import { readToolOutcome } from '../common/tool_outcome.js';
import { stripVarPrefix } from '../common/variables.js';
import { button, el } from '../common_dom/dom.js';

const OVERLAY_ID = 'snapshot-filter-overlay';
const SNAPSHOT_CALL = '{"name":"browser_snapshot","arguments":{}}';
const NAME_PROMPT = '请输入变量名（例如：targetBtn）';
const NAME_DEFAULT = 'targetBtn';
// Cards drawn with the list; more follow as it is scrolled near their end,
// so a keystroke never makes (or takes away) thousands of cards.
const CARDS_AT_ONCE = 50;
const CARDS_PER_SLICE = 50;
const MORE_WITHIN_PX = 400;

// Card buttons: what each appends or does, and the status it writes.
const CARD_ACTIONS = [
  { action: 'click', label: '点击' },
  { action: 'type', label: '输入' },
  { action: 'hover', label: '悬停' },
  { action: 'fill', label: '📝填充' },
  { action: 'variable', label: '💾变量' },
];
const CARD_STATUS = {
  click: '已将命令插入脚本区',
  type: '已将输入命令插入脚本区',
  hover: '已将悬停命令插入脚本区',
};

function dataButton(label, className, dataset = {}) {
  const node = button(null, label, className);
  Object.assign(node.dataset, dataset);
  return node;
}

// One card made once and cloned for every element.
function cardTemplate() {
  const card = el('div', 'snapshot-filter-item');
  const head = el('div', 'sf-item-head');
  head.append(el('span', 'sf-item-ref'), el('span', 'sf-item-role'));
  const actions = el('div', 'sf-item-actions');
  for (const { action, label } of CARD_ACTIONS) actions.appendChild(dataButton(label, 'sf-btn', { action }));
  card.append(head, el('div', 'sf-item-text'), actions);
  return card;
}

function buildDialog(kind) {
  const overlay = el('div', 'step-dialog-overlay');
  overlay.id = OVERLAY_ID;
  const dialog = el('div', 'snapshot-filter-dialog');
  overlay.appendChild(dialog);
  dialog.appendChild(el('h3', 'snapshot-filter-title', kind.heading));
  const fields = {};
  const row = el('div', kind.combined ? 'sf-fields sf-fields-combined' : 'sf-fields');
  for (const { key, placeholder, width } of kind.fields) {
    const input = el('input', 'sf-input');
    input.type = 'text';
    input.id = FILTER_FIELDS[key].id;
    input.placeholder = placeholder;
    input.autocomplete = 'off';
    fields[key] = input;
    if (kind.combined) {
      const cell = el('label', 'sf-field');
      if (width) cell.style.width = width;
      cell.append(el('span', 'sf-field-label', FILTER_FIELDS[key].label), input);
      row.appendChild(cell);
    } else {
      row.appendChild(input);
    }
  }
  dialog.appendChild(row);
  if (kind.hint) dialog.appendChild(el('div', 'sf-hint', kind.hint));
  const buttons = el('div', 'sf-buttons');
  const scan = dataButton('扫描快照', 'primary-btn sf-scan');
  scan.id = 'snapshot-filter-scan';
  const close = dataButton('关闭', 'secondary-btn');
  close.id = 'snapshot-filter-close';
  buttons.append(scan, close);
  dialog.appendChild(buttons);
  const results = el('div', 'snapshot-filter-results', '点击"扫描快照"获取页面元素');
  results.id = 'snapshot-filter-results';
  dialog.appendChild(results);
  return { overlay, fields, scan, close, results, focus: kind.combined ? fields.role : Object.values(fields)[0] };
}

// The positions of the quick bar; thousands of options are made only when
// the choice is first opened.
function positionChoice(count) {
  const position = el('select', 'sf-quick-position');
  position.appendChild(new Option('第1个', '0'));
  let filled = false;
  const fill = () => {
    if (filled) return;
    filled = true;
    const fragment = document.createDocumentFragment();
    for (let i = 1; i < count; i++) fragment.appendChild(new Option(`第${i + 1}个`, String(i)));
    position.appendChild(fragment);
  };
  if (count > 1) {
    position.addEventListener('pointerdown', fill, { once: true });
    position.addEventListener('focus', fill, { once: true });
  }
  return position;
}

function quickBar(count) {
  const bar = el('div', 'sf-quick');
  bar.appendChild(el('span', 'sf-quick-title', '⚡ 快速操作：'));
  const position = positionChoice(count);
  const action = el('select', 'sf-quick-action');
  for (const { value, label } of QUICK_ACTIONS) action.appendChild(new Option(label, value));
  bar.append(position, action, dataButton('插入到脚本', 'sf-btn', { quick: 'insert' }), dataButton('保存为变量', 'sf-btn', { quick: 'variable' }));
  return { bar, position, action };
}

// Adds showSnapshotFilterDialog(marker) and filterSnapshotResults(text,
// values, list) to `page`.
export function initSnapshotFilter(page) {
  const { state } = page;
  const readElements = createElementReader();
  const template = cardTemplate();
  // The newest filtering of each list: more(), which draws its next cards.
  const drawings = new WeakMap();
  const drawMore = (list) => {
    if (list.scrollTop + list.clientHeight >= list.scrollHeight - MORE_WITHIN_PX) drawings.get(list)?.more();
  };

  const card = (element, i) => {
    const node = template.cloneNode(true);
    node.dataset.index = String(i);
    node.querySelector('.sf-item-ref').textContent = `[${i + 1}] ref: ${element.ref || 'N/A'}`;
    node.querySelector('.sf-item-role').textContent = element.role;
    node.querySelector('.sf-item-text').textContent = element.text || element.name;
    return node;
  };
  const cards = (kept, from, to) => {
    const fragment = document.createDocumentFragment();
    for (let i = from; i < Math.min(to, kept.length); i++) fragment.appendChild(card(kept[i], i));
    return fragment;
  };

  const askName = () => {
    const answer = window.prompt(NAME_PROMPT, NAME_DEFAULT);
    const name = stripVarPrefix(String(answer ?? '').trim());
    return name === '' ? null : name;
  };
  const appendCommand = (command, status) => {
    page.appendScriptStep({ type: 'command', command, async: false, status: '' }, status);
  };
  const appendVariable = (ref, statusOf) => {
    const name = askName();
    if (name) page.appendScriptStep({ type: 'variable', varName: name, varValue: ref, async: false, status: '' }, statusOf(name));
  };

  // Shows `nodes` in `list` in place of what it showed.
  const show = (list, ...nodes) => list.replaceChildren(...nodes);

  // Fills `list` with the elements of `snapshotText` that hold `values`;
  // gives the view the list shows: { kept, quick } (quick: the quick-action
  // choices, when elements are kept).
  page.filterSnapshotResults = (snapshotText, values, list) => {
    if (!drawings.has(list)) list.addEventListener('scroll', () => drawMore(list));
    drawings.set(list, {});
    const elements = readElements(snapshotText);
    if (elements.length === 0) {
      show(list, el('div', 'sf-empty', '未找到元素，请先获取快照'));
      return { kept: [] };
    }
    const kept = filterElements(elements, values);
    if (kept.length === 0) {
      show(list, el('div', 'sf-empty', `未找到匹配的元素（共${elements.length}个元素）`));
      return { kept };
    }
    const quick = quickBar(kept.length);
    const footer = el('div', 'sf-footer');
    const unique = dataButton('💾 保存唯一为变量', 'sf-btn', { footer: 'unique' });
    unique.disabled = kept.length !== 1;
    footer.append(dataButton('💾 保存第一个为变量', 'sf-btn', { footer: 'first' }), unique);
    show(
      list, el('div', 'sf-count', `找到 ${kept.length} / ${elements.length} 个元素`), quick.bar, cards(kept, 0, CARDS_AT_ONCE), footer,
    );
    let drawn = Math.min(CARDS_AT_ONCE, kept.length);
    drawings.set(list, {
      more: () => {
        if (drawn >= kept.length) return;
        footer.before(cards(kept, drawn, drawn + CARDS_PER_SLICE));
        drawn = Math.min(drawn + CARDS_PER_SLICE, kept.length);
      },
    });
    return { kept, quick };
  };

  function onListClick(event, view, closeDialog) {
    const target = event.target.closest('button');
    const { kept, quick } = view;
    if (!target || target.disabled || kept.length === 0) return;
    if (target.dataset.quick) {
      const index = Number(quick.position.value);
      const element = kept[index];
      if (!element) return;
      if (target.dataset.quick === 'insert') {
        const action = quick.action.value;
        appendCommand(actionCommand(action, element.ref), `已插入${action}命令到脚本区（第${index + 1}个元素）`);
      } else {
        appendVariable(element.ref, (name) => `变量 ${name} 已保存（第${index + 1}个元素）`);
      }
      return;
    }
    if (target.dataset.footer) {
      appendVariable(kept[0].ref, (name) => `变量 ${name} 已保存`);
      return;
    }
    const element = kept[Number(target.closest('.snapshot-filter-item')?.dataset.index)];
    if (!element) return;
    const { action } = target.dataset;
    if (action === 'fill') {
      if (page.els.commandInput) {
        page.els.commandInput.value = defaultCommand(element);
        page.els.commandInput.focus();
      }
      closeDialog();
      page.setStatus(`已选择ref: ${element.ref}${element.text ? ` - ${element.text}` : ''}`);
    } else if (action === 'variable') {
      appendVariable(element.ref, (name) => `变量 ${name} 已保存`);
    } else {
      const command = action === 'click' ? defaultCommand(element) : actionCommand(action, element.ref);
      appendCommand(command, CARD_STATUS[action]);
    }
  }

  page.showSnapshotFilterDialog = (marker) => {
    document.getElementById(OVERLAY_ID)?.remove();
    const kind = FILTER_KINDS[Object.hasOwn(FILTER_KINDS, marker) ? marker : '__filter_combo__'];
    const ui = buildDialog(kind);
    const closeDialog = () => ui.overlay.remove();
    const values = () => filterValues(Object.fromEntries(Object.entries(ui.fields).map(([key, input]) => [key, input.value])));
    let view = { kept: [] };
    const refilter = () => {
      if (state.lastSnapshotData) view = page.filterSnapshotResults(state.lastSnapshotData, values(), ui.results);
    };
    const showMessage = (text, className = 'sf-empty') => {
      view = { kept: [] };
      drawings.set(ui.results, {});
      show(ui.results, el('div', className, text));
    };

    ui.overlay.addEventListener('click', (event) => {
      if (event.target === ui.overlay) closeDialog();
    });
    ui.close.addEventListener('click', closeDialog);
    for (const input of Object.values(ui.fields)) input.addEventListener('input', refilter);
    ui.results.addEventListener('click', (event) => onListClick(event, view, closeDialog));
    ui.scan.addEventListener('click', async () => {
      if (!state.mcpRunning) return showMessage('MCP服务器未启动', 'sf-error');
      ui.scan.disabled = true;
      ui.scan.textContent = '扫描中...';
      showMessage('正在获取快照...');
      try {
        const result = await page.invoke('execute_mcp_command', { command: SNAPSHOT_CALL });
        const outcome = readToolOutcome(result);
        if (!outcome.ok) throw outcome.text;
        state.lastSnapshotData = result;
        refilter();
      } catch (error) {
        showMessage(`扫描失败: ${String(error)}`, 'sf-error');
      } finally {
        ui.scan.disabled = false;
        ui.scan.textContent = '扫描快照';
      }
    });

    document.body.appendChild(ui.overlay);
    ui.focus.focus();
  };
}
