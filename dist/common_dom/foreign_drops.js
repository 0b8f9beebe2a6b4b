// Loaded by every page of ours. A link, text or file dragged onto the window
// and let go where the page does not take it is loaded by the web view in
// place of the page: our console would unload (stopping its server) and a
// foreign page would stand where ours was. So each page takes every drag
// itself and lets drops fall on nothing, except in a text field, where the
// web view inserts the dropped text and loads nothing. The script editor
// moves its steps with pointer events, not with drags, and is untouched.

const TEXT_FIELD = 'textarea, input:not([type]), input[type="text"]';

// A frame that runs no scripts (the answer previews) cannot take a drop: its
// listeners never run. A drag from another window can only come while the
// pointer is away from this document, so until the pointer moves over it
// again such frames let the pointer through to the page around them.
const POINTER_AWAY = 'pointer-away';
const AWAY_STYLE = `:root.${POINTER_AWAY} iframe[sandbox]:not([sandbox~="allow-scripts"]) { pointer-events: none; }`;

function takesText(target) {
  return target instanceof Element && target.matches(TEXT_FIELD) && !target.readOnly && !target.disabled;
}

function takeDrag(event) {
  if (!takesText(event.target)) event.preventDefault();
}

for (const type of ['dragenter', 'dragover', 'drop']) {
  window.addEventListener(type, takeDrag, { capture: true });
}

const root = document.documentElement;
const style = document.createElement('style');
style.textContent = AWAY_STYLE;
document.head.appendChild(style);
root.classList.add(POINTER_AWAY);
window.addEventListener('mousemove', () => root.classList.remove(POINTER_AWAY), { capture: true });
window.addEventListener('mouseout', (event) => {
  if (event.relatedTarget === null) root.classList.add(POINTER_AWAY);
}, { capture: true });
