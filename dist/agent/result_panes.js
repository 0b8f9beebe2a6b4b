// The preview and image panes that show an answer, shared by the output
// cards and the command editor's result area. Answer texts reach the DOM only
// as text; preview frames are sandboxed without scripts. A long answer is
// laid out as "展开" lays it out: in blocks, each only when it comes into view.
import { findResultImages } from '../common/result_images.js';
import { unescapeSequences } from '../common/text_format.js';
import { copyExactly, showLongText } from './long_text.js';

const PREVIEW_STYLE = `body { margin: 8px; font: 12px Consolas, 'DejaVu Sans Mono', monospace; color: #333; }
.label { font-weight: bold; margin: 6px 0 2px; }
.error { color: #e53935; }
pre { margin: 0; white-space: pre-wrap; word-break: break-all; font: inherit; }
.output-chunk { content-visibility: auto; }`;

// A frame that may hold our document but runs nothing of it.
export function createPreviewFrame(className, id) {
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-same-origin');
  frame.setAttribute('referrerpolicy', 'no-referrer');
  if (className) frame.className = className;
  if (id) frame.id = id;
  return frame;
}

// Writes `sections` ({ label, text, error }) into an attached preview frame;
// escape sequences in the texts are shown as the characters they name.
export function fillPreviewFrame(frame, sections) {
  const doc = frame.contentDocument;
  if (!doc) throw new Error('preview frame has no document');
  if (!doc.head.querySelector('style')) {
    const style = doc.createElement('style');
    style.textContent = PREVIEW_STYLE;
    doc.head.appendChild(style);
  }
  doc.body.replaceChildren();
  for (const { label, text, error } of sections) {
    if (label) {
      const heading = doc.createElement('div');
      heading.className = error ? 'label error' : 'label';
      heading.textContent = label;
      doc.body.appendChild(heading);
    }
    const body = doc.createElement('pre');
    if (error) body.className = 'error';
    doc.body.appendChild(body);
    const shown = unescapeSequences(text);
    showLongText(body, shown);
    body.addEventListener('copy', (event) => copyExactly(event, body, shown));
  }
}

function imageElement({ src, remote }) {
  const img = document.createElement('img');
  img.className = 'result-image';
  img.alt = '';
  // Addresses found in an answer load as plain images, telling no referrer.
  if (remote) img.referrerPolicy = 'no-referrer';
  img.src = src;
  return img;
}

function note(text, isError) {
  const div = document.createElement('div');
  div.className = isError ? 'image-note error' : 'image-note';
  div.textContent = text;
  return div;
}

// Fills `pane` with the images found in `text`, or says that there are none.
export function fillImagePane(pane, text, options) {
  pane.replaceChildren();
  try {
    const images = findResultImages(text, options);
    if (!images.length) pane.appendChild(note('未找到图像内容', false));
    for (const image of images) pane.appendChild(imageElement(image));
  } catch (error) {
    console.error(error);
    pane.replaceChildren(note('图像解析失败', true));
  }
}
