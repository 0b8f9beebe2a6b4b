// The variables popup "🌐 变量管理": the three stores of the page, one tab
// each, with deletion and adding. Keys and values reach the list only as
// text; a key typed with a scope prefix is stored under its bare name in the
// store of the current tab.
//
// Options, for a page whose task tab spans several stores (the multi-agent
// page: one per task): taskStores() gives the task tab's stores in order, as
// { store, changed() } (store read at each use); a row is deleted from the store that holds it, an
// added variable goes to the first one (nowhere without any), and `changed`
// follows either. setStatus(text) takes the page's complaint about a name.

import { getVarScopePrefix, writeVariable } from '../common/variables.js';
import { clipText } from '../common/text_format.js';
import { plainText } from '../common/value_text.js';
import { linkStylesheet } from './stylesheet.js';

const VALUE_CUT = 200;
const EMPTY_TEXTS = { global: '暂无全局变量', local: '暂无局部变量', task: '暂无任务变量' };

const scopeOfTab = (tab) => (tab === 'global' || tab === 'local' ? tab : 'task');

export function initVariablesPopup(page, { taskStores = null, setStatus = page.setStatus } = {}) {
  const { state, els } = page;
  const popup = els.globalVarsPopup;
  const body = els.gvpBody;
  if (!popup || !body) return;
  linkStylesheet('variables-popup-style', new URL('./variables_popup.css', import.meta.url).href);
  let currentTab = 'global';

  // The stores of a tab, as { store, changed }; `store` is read at each use,
  // since a run replaces the task store.
  const storesOf = (scope) => {
    if (scope === 'task' && taskStores) return taskStores();
    const names = { task: 'scriptVariables', local: 'localVariables', global: 'globalVariables' };
    return [{ get store() { return state[names[scope]]; }, changed: () => {} }];
  };

  function itemRow(scope, target, key, value) {
    const row = document.createElement('div');
    row.className = 'var-item';
    const name = document.createElement('span');
    name.className = 'var-key';
    name.textContent = getVarScopePrefix(scope) + key;
    const shown = document.createElement('span');
    shown.className = 'var-value';
    shown.textContent = clipText(plainText(value), VALUE_CUT);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'var-delete-btn';
    remove.textContent = '✕';
    remove.addEventListener('click', () => {
      delete target.store[key];
      target.changed();
      render();
    });
    row.append(name, shown, remove);
    return row;
  }

  function render() {
    const scope = scopeOfTab(currentTab);
    const rows = storesOf(scope).flatMap((target) =>
      Object.keys(target.store ?? {}).map((key) => itemRow(scope, target, key, target.store[key])));
    if (rows.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'gvp-empty';
      empty.textContent = EMPTY_TEXTS[scope];
      body.replaceChildren(empty);
      return;
    }
    body.replaceChildren(...rows);
  }
  page.renderGlobalVarsPopup = render;

  els.globalVarsBtn?.addEventListener('click', (event) => {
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
  els.gvpRefresh?.addEventListener('click', render);
  els.gvpClose?.addEventListener('click', () => { popup.style.display = 'none'; });
  els.gvpAdd?.addEventListener('click', () => {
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
