// The status line and the output column: one card per backend call, with
// text, preview and image panes, at most MAX_CARDS cards.
import { clipText } from '../common/text_format.js';
import { outputEntry } from '../common/output_entry.js';
import { copyExactly, detachedText, showLongText } from './long_text.js';
import { createPreviewFrame, fillImagePane, fillPreviewFrame } from './result_panes.js';
import { el } from '../common_dom/dom.js';

export const MAX_CARDS = 100;
export const CLIP_LENGTH = 500;
// A clipped box shows 150 px; this many characters fill it at any width, and
// keep a huge answer from being laid out before anyone asks for it.
const CLIPPED_PREFIX = 4000;
const AUTO_SCROLL_SHARE = 0.01;
const COLLECT_HINT_GAP_MS = 1000;
const MAX_COLLECT_HINTS = 30;
const cardsCollected = new FinalizationRegistry((onCollected) => onCollected());

const MODES = [
  { mode: 'text', label: '文本', pane: 'output-entry-text' },
  { mode: 'preview', label: '预览', pane: 'output-entry-preview' },
  { mode: 'image', label: '图像', pane: 'output-entry-image' },
];

// The return box, clipped with "... 展开" when the text is long; the whole
// text, once asked for, is laid out only where it comes into view.
function returnSection(pane, text) {
  const box = el('div', 'output-content');
  pane.appendChild(box);
  if (text.length <= CLIP_LENGTH) {
    box.textContent = text;
    return;
  }
  let expanded = false;
  const toggle = el('button', 'expand-btn', '... 展开');
  toggle.type = 'button';
  const show = () => {
    box.classList.toggle('output-content-truncated', !expanded);
    if (expanded) showLongText(box, text);
    else box.textContent = detachedText(clipText(text, CLIPPED_PREFIX));
    toggle.textContent = expanded ? '收起' : '... 展开';
  };
  box.addEventListener('copy', (event) => {
    if (expanded) copyExactly(event, box, text);
  });
  toggle.addEventListener('click', () => {
    expanded = !expanded;
    show();
  });
  show();
  pane.appendChild(toggle);
}

function buildPreview(pane, entry) {
  const frame = createPreviewFrame('output-preview-frame');
  pane.appendChild(frame);
  try {
    fillPreviewFrame(frame, [
      { label: '发送:', text: entry.send },
      { label: entry.isError ? '错误:' : '返回:', text: entry.return, error: entry.isError },
    ]);
  } catch (error) {
    console.error('预览写入失败:', error);
  }
}

export { outputEntry };

// One card for an OutputEntry; preview and image panes are built when
// their tab is first chosen, never again.
export function renderOutputEntry(entry) {
  const card = el('div', entry.isError ? 'output-entry error' : 'output-entry');
  const header = el('div', 'output-entry-header');
  header.appendChild(el('span', 'output-entry-time', entry.timestamp));
  const tabs = el('div', 'output-entry-tabs');
  header.appendChild(tabs);
  card.appendChild(header);

  const panes = {};
  const built = new Set(['text']);
  const buttons = {};
  for (const { mode, label, pane } of MODES) {
    const button = el('button', mode === 'text' ? 'output-tab active' : 'output-tab', label);
    button.type = 'button';
    button.dataset.mode = mode;
    tabs.appendChild(button);
    buttons[mode] = button;
    panes[mode] = el('div', mode === 'text' ? `${pane} active` : pane);
  }

  const text = panes.text;
  text.appendChild(el('div', 'output-section-label', '发送'));
  text.appendChild(el('div', 'output-content', entry.send));
  text.appendChild(el('div', 'output-section-label', entry.isError ? '错误' : '返回'));
  returnSection(text, entry.return);
  for (const { mode } of MODES) card.appendChild(panes[mode]);

  tabs.addEventListener('click', (event) => {
    const mode = event.target.closest('.output-tab')?.dataset.mode;
    if (!mode) return;
    for (const { mode: other } of MODES) {
      buttons[other].classList.toggle('active', other === mode);
      panes[other].classList.toggle('active', other === mode);
    }
    if (built.has(mode)) return;
    built.add(mode);
    if (mode === 'preview') buildPreview(panes.preview, entry);
    else fillImagePane(panes.image, entry.return, { searchAddresses: true });
  });
  return card;
}

// Binds the output column and adds setStatus, setOutput and clearOutput to `page`.
export function initOutputLog(page) {
  const { state, els } = page;
  const container = els.outputContainer;
  const column = els.outputColumn;
  let scrollPending = false;

  page.setStatus = (text) => {
    if (els.statusText) els.statusText.textContent = text;
  };

  // Scrolling waits for the next frame, so a burst of cards lays out once.
  function scrollToBottom() {
    if (scrollPending || !column) return;
    scrollPending = true;
    requestAnimationFrame(() => {
      scrollPending = false;
      if (state.autoScrollEnabled) column.scrollTop = column.scrollHeight;
    });
  }

  // OutputEntry values, oldest first.
  page.addOutputEntries = (entries) => {
    if (!container) return;
    for (const entry of entries.slice(-MAX_CARDS)) container.appendChild(renderOutputEntry(entry));
    while (container.childElementCount > MAX_CARDS) container.firstElementChild.remove();
    if (state.autoScrollEnabled) scrollToBottom();
  };

  page.setOutput = (send, ret, isError = false) => page.addOutputEntries([outputEntry(send, ret, isError)]);

  // The host's hint, a dropped object graph per card, brings on the engine's
  // collection of the cards, which an idle page would otherwise hold on to.
  // It waits for the next frame (until the page has drawn without them, the
  // engine's rendering still holds the cards) and comes again every second
  // until a watched card is collected: a collection that found the cards held
  // leaves them, and a busy machine puts collections off. (Watched through a
  // finalization registry: a weak reference read keeps its card a while.)
  page.clearOutput = () => {
    const cards = container?.childElementCount ?? 0;
    if (cards === 0) return;
    const collect = globalThis.__HOST_COLLECT_GARBAGE__;
    let collected = false;
    cardsCollected.register(container.firstElementChild, () => { collected = true; });
    container.replaceChildren();
    if (typeof collect !== 'function') return;
    let hints = 0;
    const hint = () => {
      if (collected || hints++ >= MAX_COLLECT_HINTS) return;
      collect(cards);
      setTimeout(hint, COLLECT_HINT_GAP_MS);
    };
    requestAnimationFrame(() => setTimeout(hint, 0));
  };

  column?.addEventListener('scroll', () => {
    const scrollable = column.scrollHeight - column.clientHeight;
    const share = scrollable > 0 ? (scrollable - column.scrollTop) / scrollable : 0;
    state.autoScrollEnabled = share <= AUTO_SCROLL_SHARE;
  });
  els.clearOutputBtn?.addEventListener('click', page.clearOutput);
}
