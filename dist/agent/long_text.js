// A long text shown whole without laying it out at once: it goes in as
// blocks that the engine lays out only when they come into view (find in
// page still reaches them). A copy inside the blocks gives back the exact
// text, without the line breaks that the block edges would add.
import { textChunks, wrappedLineCount } from '../common/text_format.js';

const CHUNK_LENGTH = 16384;
// A monospace character is about this share of the font size wide.
const CHAR_WIDTH_EM = 0.6;
const LINE_HEIGHT_EM = 1.2;
// Characters per line when the box has no width yet.
const FALLBACK_PER_LINE = 100;

// `text`, or a part of a longer text, in a buffer of its own. The engine lets
// a slice share its source's buffer, and its layout keeps the texts it has
// broken into lines in a cache of its own after their nodes are gone: a
// shown slice would keep a huge answer in memory long after its card went.
// Joining two halves makes a fresh string when the node takes it.
export function detachedText(text) {
  if (text.length < 2) return text;
  const middle = text.length >> 1;
  return text.slice(0, middle) + text.slice(middle);
}

// Fills `box` (of this page or of a frame's document) with `text` in blocks,
// each sized ahead by its estimated lines.
export function showLongText(box, text) {
  const doc = box.ownerDocument;
  const style = doc.defaultView.getComputedStyle(box);
  const fontSize = parseFloat(style.fontSize) || 12;
  const width = box.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  const perLine = width > 0 ? Math.max(1, Math.floor(width / (fontSize * CHAR_WIDTH_EM))) : FALLBACK_PER_LINE;
  const lineHeight = parseFloat(style.lineHeight) || fontSize * LINE_HEIGHT_EM;
  const fragment = doc.createDocumentFragment();
  for (const [start, end] of textChunks(text, CHUNK_LENGTH)) {
    const chunk = doc.createElement('div');
    chunk.className = 'output-chunk';
    chunk.dataset.start = String(start);
    chunk.style.containIntrinsicSize = `auto ${Math.ceil(wrappedLineCount(text, start, end, perLine) * lineHeight)}px`;
    chunk.textContent = detachedText(text.slice(start, end));
    fragment.appendChild(chunk);
  }
  box.replaceChildren(fragment);
}

// The place in the whole text of a selection boundary in `box`, or null
// when it lies outside the blocks.
function textOffset(box, textLength, node, offset) {
  if (node === box) {
    const chunk = box.children[offset];
    return chunk ? Number(chunk.dataset.start) : textLength;
  }
  const element = node.nodeType === Node.TEXT_NODE ? node.parentElement : node;
  const chunk = element?.closest('.output-chunk');
  if (!chunk || chunk.parentElement !== box) return null;
  const start = Number(chunk.dataset.start);
  if (node.nodeType === Node.TEXT_NODE) return start + offset;
  return offset === 0 ? start : start + chunk.textContent.length;
}

// A copy handler for `box` showing `text` in blocks: copies the selected
// part exactly when both ends lie in the blocks, else leaves the copy alone.
export function copyExactly(event, box, text) {
  const selection = box.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || !event.clipboardData) return;
  const range = selection.getRangeAt(0);
  const from = textOffset(box, text.length, range.startContainer, range.startOffset);
  const to = textOffset(box, text.length, range.endContainer, range.endOffset);
  if (from === null || to === null) return;
  event.clipboardData.setData('text/plain', text.slice(from, to));
  event.preventDefault();
}
