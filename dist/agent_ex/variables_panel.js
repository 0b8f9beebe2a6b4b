// A card's variables panel: the task's store (without the side entries that
// an element search keeps beside its variable), then the page's local and
// global stores.
import { userEntries } from '../common/variables.js';
import { plainText } from '../common/value_text.js';
import { el } from './dom.js';

const VALUE_CUT = 100;
const SECTIONS = Object.freeze([
  { title: '📌 任务变量(@.)', prefix: '@.', entries: (page, task) => userEntries(task.variables) },
  { title: '📦 局部变量(@@.)', prefix: '@@.', entries: (page) => Object.entries(page.state.localVariables ?? {}) },
  { title: '🌐 全局变量(@@@.)', prefix: '@@@.', entries: (page) => Object.entries(page.state.globalVariables ?? {}) },
]);

export function initVariablesPanel(page) {
  page.renderVariablesPanel = (id) => {
    const task = page.liveTask(id);
    if (!task) return;
    const card = page.cards.get(id);
    const sections = SECTIONS.map((section) => ({ ...section, entries: section.entries(page, task) }))
      .filter((section) => section.entries.length > 0);
    if (sections.length === 0) {
      card.varsContent.replaceChildren(el('div', { className: 'vars-empty', text: '暂无变量' }));
      return;
    }
    card.varsContent.replaceChildren(...sections.map((section) => el('div', { className: 'vars-section' }, [
      el('div', { className: 'vars-title', text: section.title }),
      ...section.entries.map(([name, value]) => el('div', { className: 'var-item' }, [
        el('span', { className: 'var-key', text: section.prefix + name }),
        el('span', { className: 'var-value', text: plainText(value).slice(0, VALUE_CUT) }),
      ])),
    ])));
    card.vars.style.display = '';
  };

  // Redraws the panels on view (but `drawn`'s, drawn already): a run's
  // start empties its task's store, and the local and global stores are
  // every card's.
  page.refreshVariablesPanels = (drawn = null) => {
    for (const [id, card] of page.cards) if (id !== drawn && card.vars.style.display !== 'none') page.renderVariablesPanel(id);
  };
}
