// The variables popup "🌐 变量管理": the three stores of the page, one tab
// each, with deletion and adding. Keys and values reach the list only as
// text; a key typed with a scope prefix is stored under its bare name in the
// store of the current tab.

import { getVarScopePrefix, writeVariable } from '../common/variables.js';
import { clipText } from '../common/text_format.js';
import { plainText } from '../common/value_text.js';

const VALUE_CUT = 200;
const EMPTY_TEXTS = { global: '暂无全局变量', local: '暂无局部变量', task: '暂无任务变量' };

const scopeOfTab = (tab) => (tab === 'global' || tab === 'local' ? tab : 'task');

export function initVariablesPopup(page) {
  const { state, els } = page;
  const popup = els.globalVarsPopup;
  const body = els.gvpBody;
  if (!popup || !body) return;
  let currentTab = 'global';

  const stores = () => ({ task: state.scriptVariables, local: state.localVariables, global: state.globalVariables });

  function itemRow(scope, key, value) {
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
      delete stores()[scopeOfTab(currentTab)][key];
      render();
    });
    row.append(name, shown, remove);
    return row;
  }

  function render() {
    const scope = scopeOfTab(currentTab);
    const store = stores()[scope] ?? {};
    const keys = Object.keys(store);
    if (keys.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'gvp-empty';
      empty.textContent = EMPTY_TEXTS[scope];
      body.replaceChildren(empty);
      return;
    }
    body.replaceChildren(...keys.map((key) => itemRow(scope, key, store[key])));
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
    if (!writeVariable(stores(), scopeOfTab(currentTab), key, els.gvpValue.value)) {
      page.setStatus('变量名不能为空');
      return;
    }
    els.gvpKey.value = '';
    els.gvpValue.value = '';
    render();
  });
}
