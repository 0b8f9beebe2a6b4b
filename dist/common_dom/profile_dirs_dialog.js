// The folder dialog "📁 缓存目录维护" of both pages: the browser profile
// folders joined with the stored scripts by project id, deleted one by one or
// in a batch. Folder names, paths and script names reach the page only as
// text; every row's controls are bound here in code.
//
// showProfileDirsDialog({ invoke, setStatus }): `setStatus` (optional) takes
// the page's status texts after a deletion; a page without a status line
// leaves it out.

import { folderSizeText, linkedScriptNames, unlinkedFolderNames } from '../common/profile_dirs.js';
import { linkStylesheet } from './stylesheet.js';
import { button, el } from './dom.js';

const OVERLAY_ID = 'dir-maintain-overlay';
const IN_USE_REASON = '请先停止对应的MCP';
const STYLE_ID = 'profile-dirs-dialog-style';

const dmButton = (id, text, className = 'dm-btn') => button(id, text, className);

const ensureStyle = () => linkStylesheet(STYLE_ID, new URL('./profile_dirs_dialog.css', import.meta.url).href);

const errorText = (error) => (error instanceof Error ? error.message : String(error));

function modifiedText(seconds) {
  const date = new Date(Number(seconds) * 1000);
  return `${date.toLocaleDateString()} ${date.toLocaleTimeString()}`;
}

async function readListings(invoke) {
  const [dirs, scripts] = await Promise.all([invoke('list_browser_dirs'), invoke('db_list_scripts')]);
  const parsedDirs = JSON.parse(dirs);
  const parsedScripts = JSON.parse(scripts);
  return { dirs: Array.isArray(parsedDirs) ? parsedDirs : [], scripts: Array.isArray(parsedScripts) ? parsedScripts : [] };
}

function buildSkeleton() {
  const overlay = el('div', 'dm-overlay');
  overlay.id = OVERLAY_ID;
  const box = el('div', 'dm-box');
  const list = el('div', 'dm-list');
  list.id = 'dir-list-container';
  const controls = {
    selectUnused: dmButton('dm-select-unused', '📋 选择未关联'),
    deleteSelected: dmButton('dm-delete-selected', '🗑️ 删除选中', 'dm-btn dm-danger'),
    refresh: dmButton('dm-refresh', '🔄 刷新'),
    close: dmButton('dm-close', '关闭'),
  };
  const footer = el('div', 'dm-footer');
  footer.append(controls.selectUnused, controls.deleteSelected, controls.refresh, controls.close);
  box.append(
    el('h3', 'dm-title', '📁 缓存目录维护'),
    el('p', 'dm-note', '管理浏览器缓存目录。删除目录后，对应项目的浏览器数据（Cookie、登录状态等）将被清除。'),
    list, footer,
  );
  overlay.appendChild(box);
  return { overlay, box, list, controls };
}

export function showProfileDirsDialog({ invoke, setStatus = null }) {
  ensureStyle();
  document.getElementById(OVERLAY_ID)?.remove();
  const { overlay, list, controls } = buildSkeleton();
  // Folder name → its row's check box; `selected` keeps the order of selection.
  let boxes = new Map();
  let headerBox = null;
  const selected = new Set();
  let loadCount = 0;

  const close = () => overlay.remove();
  const showSelection = () => {
    controls.deleteSelected.style.display = selected.size > 0 ? '' : 'none';
    if (headerBox) {
      const enabled = [...boxes.values()].filter((box) => !box.disabled);
      headerBox.checked = enabled.length > 0 && enabled.every((box) => box.checked);
    }
  };
  const setChecked = (name, checked) => {
    const box = boxes.get(name);
    if (!box || box.disabled) return;
    box.checked = checked;
    if (checked) selected.add(name);
    else selected.delete(name);
  };

  function folderRow(dir, scripts) {
    const row = el('tr');
    if (dir.in_use) row.classList.add('dm-in-use');
    const check = el('input');
    check.type = 'checkbox';
    check.disabled = !!dir.in_use;
    check.addEventListener('change', () => {
      setChecked(dir.name, check.checked);
      showSelection();
    });
    boxes.set(dir.name, check);
    const linked = linkedScriptNames(dir.name, scripts);
    const linkedCell = linked.length > 0 ? el('td', null, linked.join(', ')) : el('td', 'dm-unlinked', '未关联');
    const pathCell = el('td', 'dm-path', dir.path || dir.name);
    if (dir.in_use) pathCell.appendChild(el('span', 'dm-in-use-mark', '🔒 浏览器运行中'));
    const remove = dmButton(null, '🗑️ 删除', 'dm-row-delete');
    remove.addEventListener('click', () => deleteOne(dir.name));
    const checkCell = el('td');
    checkCell.appendChild(check);
    const actionCell = el('td');
    actionCell.appendChild(remove);
    // A running browser keeps its folder: refused here, not after asking.
    if (dir.in_use) {
      remove.disabled = true;
      actionCell.appendChild(el('div', 'dm-delete-reason', IN_USE_REASON));
    }
    row.append(checkCell, pathCell, linkedCell, el('td', 'dm-size', folderSizeText(dir.size)),
      el('td', 'dm-time', modifiedText(dir.modified)), actionCell);
    return row;
  }

  function showTable(dirs, scripts) {
    if (dirs.length === 0) {
      list.replaceChildren(el('div', 'dm-empty', '暂无缓存目录'));
      return;
    }
    const table = el('table', 'dm-table');
    const head = el('tr');
    headerBox = el('input');
    headerBox.type = 'checkbox';
    headerBox.addEventListener('change', () => {
      for (const name of boxes.keys()) setChecked(name, headerBox.checked);
      showSelection();
    });
    const headCheck = el('th');
    headCheck.appendChild(headerBox);
    head.append(headCheck, ...['目录路径', '关联脚本', '大小', '修改时间', '操作'].map((text) => el('th', null, text)));
    const thead = el('thead');
    thead.appendChild(head);
    const tbody = el('tbody');
    for (const dir of dirs) tbody.appendChild(folderRow(dir, scripts));
    table.append(thead, tbody);
    list.replaceChildren(table);
  }

  async function load() {
    const mine = ++loadCount;
    boxes = new Map();
    headerBox = null;
    selected.clear();
    showSelection();
    list.replaceChildren(el('div', 'dm-loading', '加载中...'));
    try {
      const { dirs, scripts } = await readListings(invoke);
      if (mine === loadCount) showTable(dirs, scripts);
    } catch (error) {
      if (mine === loadCount) list.replaceChildren(el('div', 'dm-error', `加载失败: ${errorText(error)}`));
    }
  }

  async function deleteOne(name) {
    if (!window.confirm(`确定要删除缓存目录 "${name}" 吗？\n这将清除该项目的所有浏览器数据。`)) return;
    try {
      await invoke('delete_browser_dir', { name });
    } catch (error) {
      window.alert(`删除失败: ${errorText(error)}`);
      return;
    }
    setStatus?.(`缓存目录 "${name}" 已删除`);
    load();
  }

  async function selectUnused() {
    let unused;
    try {
      const { dirs, scripts } = await readListings(invoke);
      unused = new Set(unlinkedFolderNames(dirs, scripts));
    } catch (error) {
      window.alert(`选择失败: ${errorText(error)}`);
      return;
    }
    for (const name of boxes.keys()) setChecked(name, unused.has(name));
    showSelection();
  }

  async function deleteSelected() {
    const names = [...selected];
    if (names.length === 0) return;
    if (!window.confirm(`确定要删除选中的 ${names.length} 个缓存目录吗？\n这将清除所有这些项目的浏览器数据。`)) return;
    for (const name of names) {
      try {
        await invoke('delete_browser_dir', { name });
      } catch (error) {
        window.alert(`删除失败: ${errorText(error)}`);
        return;
      }
    }
    setStatus?.(`已删除 ${names.length} 个缓存目录`);
    load();
  }

  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  controls.close.addEventListener('click', close);
  controls.refresh.addEventListener('click', load);
  controls.selectUnused.addEventListener('click', selectUnused);
  controls.deleteSelected.addEventListener('click', deleteSelected);

  document.body.appendChild(overlay);
  load();
  return overlay;
}
