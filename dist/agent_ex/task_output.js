// Each task's output: its last MAX_OUTPUT entries and their rows.
import { outputEntry } from '../common/output_entry.js';
import { el } from './dom.js';

export const MAX_OUTPUT = 300;
const CLIP_LENGTH = 500;
// A clipped return shows 150 px; this many characters fill that at any width
// and keep a huge text from being laid out before anyone asks for it.
const CLIPPED_PREFIX = 4000;

function returnBox(text) {
  const box = el('div', { className: 'output-return' });
  if (text.length <= CLIP_LENGTH) {
    box.textContent = text;
    return [box];
  }
  let expanded = false;
  const toggle = el('button', { className: 'expand-btn' });
  const show = () => {
    box.classList.toggle('clipped', !expanded);
    box.textContent = expanded ? text : text.slice(0, CLIPPED_PREFIX);
    toggle.textContent = expanded ? '收起' : '... 展开';
  };
  toggle.addEventListener('click', () => {
    expanded = !expanded;
    show();
  });
  show();
  return [box, toggle];
}

function outputRow(entry) {
  return el('div', { className: entry.isError ? 'output-entry error' : 'output-entry' }, [
    el('span', { className: 'output-time', text: entry.timestamp }),
    el('div', { className: 'output-send', text: entry.send }),
    ...returnBox(entry.return),
  ]);
}

// Adds addOutput and clearOutput to `page`.
export function initTaskOutput(page) {
  // Cards whose area scrolls to its bottom at the next frame: a burst of
  // entries lays out once.
  const toScroll = new Set();
  const scrollAll = () => {
    for (const id of toScroll) {
      const area = page.cards.get(id)?.output;
      if (area) area.scrollTop = area.scrollHeight;
    }
    toScroll.clear();
  };

  page.addOutput = (id, send, ret, isError = false) => {
    const task = page.liveTask(id);
    if (!task) return;
    const entry = outputEntry(send, ret, isError);
    task.outputEntries.push(entry);
    if (task.outputEntries.length > MAX_OUTPUT) task.outputEntries.splice(0, task.outputEntries.length - MAX_OUTPUT);
    const card = page.cards.get(id);
    card.output.appendChild(outputRow(entry));
    while (card.output.childElementCount > MAX_OUTPUT) card.output.firstElementChild.remove();
    if (toScroll.size === 0) requestAnimationFrame(scrollAll);
    toScroll.add(id);
    card.count.textContent = `${task.outputEntries.length} 条`;
  };

  page.clearOutput = (id) => {
    const task = page.liveTask(id);
    if (!task) return;
    task.outputEntries = [];
    const card = page.cards.get(id);
    card.output.replaceChildren();
    card.count.textContent = '0 条';
  };
}
