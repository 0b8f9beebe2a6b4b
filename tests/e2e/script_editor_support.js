'use strict';
// Pointer helpers for tests of the script editor: points in elements, and
// drags from the function tree into the script panel.
const assert = require('node:assert/strict');

// Viewport coordinates of a point in an element: fractions of its box plus offsets.
async function pointIn(app, selector, { fx = 0.5, fy = 0.5, dx = 0, dy = 0 } = {}) {
  return app.evaluate((s, f) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: Math.round(r.left + r.width * f.fx + f.dx), y: Math.round(r.top + r.height * f.fy + f.dy) };
  }, selector, { fx, fy, dx, dy });
}

// Brings a function-tree item and the script list (or `target`) into view
// together: the item 220 px above it, then both into the window.
async function showTreeItem(app, selector, target = '#script-list') {
  const seen = await app.evaluate((s, t) => {
    const sidebar = document.querySelector('.sidebar');
    const item = document.querySelector(s);
    const list = document.querySelector(t);
    sidebar.scrollTop += item.getBoundingClientRect().top - (list.getBoundingClientRect().top - 220);
    const middle = (item.getBoundingClientRect().top + list.getBoundingClientRect().bottom) / 2;
    window.scrollBy(0, middle - innerHeight / 2);
    const itemTop = item.getBoundingClientRect().top;
    const listBox = list.getBoundingClientRect();
    return itemTop > 0 && listBox.top > 0 && listBox.top + 40 < innerHeight;
  }, selector, target);
  assert.ok(seen, `${selector} and ${target} cannot be shown together`);
}

async function dragTreeItem(app, selector, to, target) {
  await showTreeItem(app, selector, target);
  await app.drag(await pointIn(app, selector), await to());
}

const stepItem = (kind) => `.tree-step-item[data-step-type="${kind}"]`;
const row = (path) => `.script-item[data-path="${path}"]`;

module.exports = { pointIn, showTreeItem, dragTreeItem, stepItem, row };
