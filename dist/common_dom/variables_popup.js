// The variables popup "🌐 变量管理": the three stores of the page, one tab
// each, with deletion and adding. Keys and values reach the list only as
// text; a key typed with a scope prefix is stored under its bare name in the
// store of the current tab.
//
// Options, for a page whose task tab spans several stores (the multi-agent
// page: one per task): taskStores() gives the task tab's stores in order, as
// { store, changed() } (store read at each use); a row is deleted from the store that holds it, an
// added variable goes to the first one (nowhere without any), and `changed`
// follows either; sharedChanged() follows a change of the local or global
// store. setStatus(text) takes the page's complaint about a name.

import { getVarScopePrefix, writeVariable } from '../common/variables.js';
import { clipText } from '../common/text_format.js';
import { plainText } from '../common/value_text.js';
import { button, el, elementsById } from './dom.js';
import { linkStylesheet } from './stylesheet.js';

const VALUE_CUT = 200;
const EMPTY_TEXTS = { global: '暂无全局变量', local: '暂无局部变量', task: '暂无任务变量' };

const scopeOfTab = (tab) => (tab === 'global' || tab === 'local' ? tab : 'task');
const TABS = [
  { tab: 'global', label: '🌐 全局(@@@.)' },
  { tab: 'local', label: '📦 局部(@@.)' },
  { tab: 'task', label: '📌 任务(@.)' },
];

function textField(id, placeholder) {
  const field = el('input');
  field.id = id;
  field.type = 'text';
  field.placeholder = placeholder;
  return field;
}

// The popup's markup, hidden at the end of the page; its handles by id.
function buildPopup() {
  const popup = el('div', 'global-vars-popup');
  popup.id = 'global-vars-popup';
  popup.style.display = 'none';
  const header = el('div', 'gvp-header');
  header.append(el('span', 'gvp-title', '🌐 变量管理'), button('gvp-refresh', '🔄', 'gvp-btn'), button('gvp-close', '✕', 'gvp-btn'));
  const tabs = el('div', 'gvp-tabs');
  for (const { tab, label } of TABS) {
    const choice = button(null, label, tab === 'global' ? 'gvp-tab active' : 'gvp-tab');
    choice.dataset.tab = tab;
    tabs.appendChild(choice);
  }
  const body = el('div', 'gvp-body');
  body.id = 'gvp-body';
  const footer = el('div', 'gvp-footer');
  footer.append(textField('gvp-key', '变量名(可带@./@@./@@@.前缀)'), textField('gvp-value', '变量值'),
    button('gvp-add', '添加', 'gvp-btn'));
  popup.append(header, tabs, body, footer);
  document.body.appendChild(popup);
  return { popup, ...elementsById(popup) };
}

export function initVariablesPopup(page, { taskStores = null, sharedChanged = () => {}, setStatus = page.setStatus } = {}) {
  const { state } = page;
  if (!page.els.globalVarsBtn) return;
  const els = buildPopup();
  const { popup, gvpBody: body } = els;
  linkStylesheet('variables-popup-style', new URL('./variables_popup.css', import.meta.url).href);
  let currentTab = 'global';

  // The stores of a tab, as { store, changed }; `store` is read at each use,
  // since a run replaces the task store.
  const storesOf = (scope) => {
    if (scope === 'task' && taskStores) return taskStores();
    const names = { task: 'scriptVariables', local: 'localVariables', global: 'globalVariables' };
    return [{ get store() { return state[names[scope]]; }, changed: scope === 'task' ? () => {} : sharedChanged }];
  };

  // A row deletes what it shows: a run may have replaced the store or the
  // value since, and the row then only makes way for the list as it is.
  function itemRow(scope, target, key, value) {
    const store = target.store;
    const remove = button(null, '✕', 'var-delete-btn');
    remove.addEventListener('click', () => {
      if (target.store === store && Object.hasOwn(store, key) && Object.is(store[key], value)) {
        delete store[key];
        target.changed();
      }
      render();
    });
    const row = el('div', 'var-item');
    row.append(el('span', 'var-key', getVarScopePrefix(scope) + key),
      el('span', 'var-value', clipText(plainText(value), VALUE_CUT)), remove);
    return row;
  }

  function render() {
    const scope = scopeOfTab(currentTab);
    const rows = storesOf(scope).flatMap((target) =>
      Object.keys(target.store ?? {}).map((key) => itemRow(scope, target, key, target.store[key])));
    body.replaceChildren(...(rows.length ? rows : [el('div', 'gvp-empty', EMPTY_TEXTS[scope])]));
  }
  page.renderGlobalVarsPopup = render;

  page.els.globalVarsBtn.addEventListener('click', (event) => {
    event.stopPropagation();
    const hidden = popup.style.display === 'none';
    popup.style.display = hidden ? 'flex' : 'none';
    if (hidden) render();
  });
  for (const tab of popup.querySelectorAll('.gvp-tab')) {
    tab.addEventListener('click', () => {
      for (const other of popup.querySelectorAll('.gvp-tab')) other.classList.toggle('active', other === tab);
      currentTab = tab.dataset.tab;
      render();
    });
  }
  els.gvpRefresh.addEventListener('click', render);
  els.gvpClose.addEventListener('click', () => { popup.style.display = 'none'; });
  els.gvpAdd.addEventListener('click', () => {
    const key = els.gvpKey.value.trim();
    if (key === '') return;
    const scope = scopeOfTab(currentTab);
    const [target] = storesOf(scope);
    if (target) {
      if (!writeVariable({ [scope]: target.store }, scope, key, els.gvpValue.value)) {
        setStatus('变量名不能为空');
        return;
      }
      target.changed();
    }
    els.gvpKey.value = '';
    els.gvpValue.value = '';
    render();
  });
}
