// The command history (list and popup) and the URL history (drop-down under
// the navigation bar). The arrays in page state are the truth; the lists are
// redrawn from them.
import { formatDateTime } from '../common/text_format.js';
import {
  COMMAND_HISTORY_KEY, URL_HISTORY_KEY, readCommandHistory, readUrlHistory, withCommand, withUrl, writeHistory,
} from './history_store.js';
import { button, el } from '../common_dom/dom.js';

const MAX_EDITOR_HEIGHT = 80;
const POPUP_SCROLL_DELAY_MS = 100;

function fitHeight(area) {
  area.style.height = 'auto';
  area.style.height = `${Math.min(area.scrollHeight, MAX_EDITOR_HEIGHT)}px`;
}

function toolName(command) {
  try {
    const parsed = JSON.parse(command);
    if (parsed && typeof parsed.name === 'string' && parsed.name) return parsed.name;
  } catch {
    // not JSON: show it whole
  }
  return command;
}

export function loadHistories(state, storage) {
  state.commandHistory = readCommandHistory(storage);
  state.urlHistory = readUrlHistory(storage);
}

// Adds addToHistory, addCommandsToHistory, addToUrlHistory and renderHistoryList
// to `page` and binds the popup and the URL drop-down.
export function initHistories(page, storage) {
  const { state, els } = page;

  function historyItem(item) {
    const row = el('div', 'history-item');
    row.appendChild(el('span', 'time', item.timestamp));
    const area = el('textarea', 'command-input');
    area.rows = 1;
    area.value = item.command;
    area.addEventListener('input', () => fitHeight(area));
    row.appendChild(area);
    const submit = button(null, '提交', 'submit-btn');
    submit.addEventListener('click', () => {
      const text = area.value.trim();
      if (!text) return;
      area.value = text;
      page.executeMcpCommand(text);
    });
    const remove = button(null, '✕', 'delete-btn');
    remove.addEventListener('click', () => {
      state.commandHistory = state.commandHistory.filter((entry) => entry !== item);
      writeHistory(storage, COMMAND_HISTORY_KEY, state.commandHistory);
      page.renderHistoryList();
    });
    row.append(submit, remove);
    return row;
  }

  // The row of each item stays while the item does (a new command adds one
  // row, not twenty), and keeps what was typed into it.
  let rows = new Map();
  page.renderHistoryList = () => {
    const list = els.historyList;
    if (!list) return;
    const kept = new Map(state.commandHistory.map((item) => [item, rows.get(item) ?? historyItem(item)]));
    // Gone rows first, so that the rows that stay never move (and keep the focus).
    for (const [item, row] of rows) if (!kept.has(item)) row.remove();
    let next = list.firstElementChild;
    for (const row of kept.values()) {
      if (row === next) next = row.nextElementSibling;
      else list.insertBefore(row, next);
    }
    rows = kept;
  };

  // Several commands, oldest first, are stored and drawn once.
  page.addCommandsToHistory = (commands) => {
    const timestamp = formatDateTime();
    for (const command of commands) state.commandHistory = withCommand(state.commandHistory, String(command), timestamp);
    writeHistory(storage, COMMAND_HISTORY_KEY, state.commandHistory);
    page.renderHistoryList();
  };
  page.addToHistory = (command) => page.addCommandsToHistory([command]);

  page.addToUrlHistory = (url) => {
    state.urlHistory = withUrl(state.urlHistory, String(url));
    writeHistory(storage, URL_HISTORY_KEY, state.urlHistory);
  };

  bindHistoryPopup(page);
  bindUrlDropdown(page);
}

function bindHistoryPopup(page) {
  const { state, els } = page;
  const { historyPopup: popup, historyPopupBtn: toggle, historyPopupList: list, historyPopupPreview: preview } = els;
  if (!popup || !toggle || !list || !preview) return;

  function popupItem(item) {
    const row = el('div', 'history-popup-item');
    row.appendChild(el('div', 'popup-name', toolName(item.command)));
    row.appendChild(el('div', 'popup-time', item.timestamp));
    row.addEventListener('mouseenter', () => { preview.textContent = item.command; });
    row.addEventListener('click', () => {
      popup.classList.remove('show');
      page.showCommandDialog({ command: item.command, title: '📜 历史命令', sent: true });
    });
    return row;
  }

  function build() {
    preview.textContent = '悬停命令查看预览';
    if (!state.commandHistory.length) {
      list.replaceChildren(el('div', 'popup-empty', '暂无历史命令'));
      return;
    }
    list.replaceChildren(...[...state.commandHistory].reverse().map(popupItem));
    setTimeout(() => { list.scrollTop = list.scrollHeight; }, POPUP_SCROLL_DELAY_MS);
  }

  toggle.addEventListener('click', (event) => {
    event.stopPropagation();
    if (popup.classList.toggle('show')) build();
  });
  document.addEventListener('click', (event) => {
    if (!event.target.closest?.('.history-popup-wrapper')) popup.classList.remove('show');
  });
}

function bindUrlDropdown(page) {
  const { state, els } = page;
  const { urlInput: field, urlHistoryDropdown: menu } = els;
  if (!field || !menu) return;

  const hide = () => menu.classList.remove('show');
  function show() {
    if (!state.urlHistory.length) {
      hide();
      return;
    }
    menu.replaceChildren(...state.urlHistory.map((url) => {
      const item = el('div', 'dropdown-item', url);
      item.addEventListener('mousedown', (event) => {
        event.preventDefault(); // the field keeps the focus
        field.value = url;
        hide();
      });
      return item;
    }));
    menu.classList.add('show');
  }

  field.addEventListener('focus', show);
  field.addEventListener('input', () => {
    if (field.value.trim()) hide();
    else show();
  });
  document.addEventListener('click', (event) => {
    if (!event.target.closest?.('.url-input-wrapper')) hide();
  });
}
