'use strict';
// A page model for the element search: elements with a role, a name, an id, a
// class and a box (`frame`: inside a child frame); those with a ref appear in
// the snapshot. The search's
// page code really runs against it (a minimal document), and replies are
// written the way the pinned server writes them.

const { errorReply, evaluateReply, textReply } = require('./run_support.js');

class FakeElement {
  constructor({ tag = 'DIV', id = '', className = '', type, name = '', placeholder = '', role = 'generic', text = '', ref = '', box = [0, 0, 0, 0], frame = false }) {
    Object.assign(this, { tagName: tag, role, text, ref, box, frame });
    this.attributes = { id, class: className, name, placeholder };
    if (type !== undefined) this.type = type;
  }

  getAttribute(name) {
    const value = this.attributes[name];
    return value === undefined || value === '' ? null : value;
  }

  getBoundingClientRect() {
    const [x, y, width, height] = this.box;
    return { x, y, width, height };
  }

  get textContent() {
    return this.text;
  }
}

// Exact #id and .class compounds, as the fallback's selectors are (the test
// stand-in for CSS.escape leaves plain words as they are).
function matchesCompound(el, selector) {
  const parts = selector.match(/[#.][^#.]+/g) ?? [];
  if (parts.join('') !== selector) throw new Error(`unsupported selector ${selector}`);
  const classes = (el.getAttribute('class') ?? '').split(/\s+/);
  return parts.every((part) => (part[0] === '#' ? el.getAttribute('id') === part.slice(1) : classes.includes(part.slice(1))));
}

function fakePage(specs) {
  const elements = specs.map((spec) => new FakeElement(spec));
  // The page's own document: elements of child frames are not in it.
  const own = elements.filter((el) => !el.frame);
  const document = {
    querySelectorAll: (selector) => (selector === '*' ? own : own.filter((el) => matchesCompound(el, selector))),
  };
  const css = { escape: (text) => text };
  const calls = { snapshot: 0, evaluate: 0, byRef: 0 };

  function snapshotText(boxes) {
    const lines = elements.filter((el) => el.ref).map((el) => {
      const name = el.text ? ` ${JSON.stringify(el.text)}` : '';
      return `- ${el.role}${name} [ref=${el.ref}]${boxes ? ` [box=${el.box.map(Math.round).join(',')}]` : ''}`;
    });
    return `### Page\n- Page URL: http://127.0.0.1/\n### Snapshot\n\`\`\`yaml\n${lines.join('\n')}\n\`\`\``;
  }

  function evaluate(args) {
    calls.evaluate++;
    // eslint-disable-next-line no-new-func
    const fn = new Function('document', 'CSS', `return (${args.function});`)(document, css);
    if (args.target === undefined) return evaluateReply(JSON.stringify(fn()), args.function);
    calls.byRef++;
    const el = elements.find((candidate) => candidate.ref === args.target);
    if (!el) return errorReply(`Error: Ref ${args.target} not found in the current page snapshot. Try capturing new snapshot.`);
    return evaluateReply(JSON.stringify(fn(el)), args.function);
  }

  const respond = (name, args) => {
    if (name === 'browser_snapshot') {
      calls.snapshot++;
      const text = snapshotText(args.boxes === true);
      model.afterSnapshot?.(calls.snapshot);
      return textReply(text);
    }
    if (name === 'browser_evaluate') return evaluate(args);
    return errorReply(`Tool "${name}" not found`);
  };
  // afterSnapshot(count): set it to change the page once a snapshot is taken.
  const model = { elements, respond, calls, afterSnapshot: null };
  return model;
}

module.exports = { fakePage };
