// Small builders for page markup: elements are made in code and given their
// texts as text, never as markup.

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A button that submits no form; `id` may be left out.
export function button(id, label, className) {
  const node = el('button', className, label);
  node.type = 'button';
  if (id) node.id = id;
  return node;
}

// A labelled line of a dialog; the label names its first control.
export function row(label, ...controls) {
  const line = el('div', 'dialog-row');
  const caption = el('label', null, label);
  if (controls[0]?.id) caption.htmlFor = controls[0].id;
  line.append(caption, ...controls);
  return line;
}

// The line where a dialog says why it refused an action, next to its
// buttons where the user is looking; empty (and not shown) until then.
export function refusalLine(id) {
  const line = el('div', 'dialog-refusal');
  line.id = id;
  line.setAttribute('role', 'alert');
  return line;
}

const camelCase = (id) => id.replace(/-([a-z])/g, (_, ch) => ch.toUpperCase());

// Every element of the document that has an id, under its id in camel case
// ("script-run-btn" → scriptRunBtn).
export function elementsById(root = document) {
  const els = {};
  for (const node of root.querySelectorAll('[id]')) els[camelCase(node.id)] = node;
  return els;
}
