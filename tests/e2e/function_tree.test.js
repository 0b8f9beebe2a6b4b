'use strict';
// The function tree of the single-agent page: items, submenus and their
// hide delays, the floating layout, and the start of a drag.
const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, sleep, waitFor } = require('./harness');

const NAVIGATE = '.sidebar [data-command="browser_navigate"]';
const CLICK = '.sidebar [data-command="browser_click"]';
// Longer than both hide delays (150 ms and 300 ms).
const PAST_DELAYS_MS = 600;
// A point over the output column, away from the tree and its submenus.
const AWAY = { x: 1000, y: 700 };

function submenuState() {
  const menus = [...document.querySelectorAll('.submenu')];
  return {
    count: menus.length,
    shown: menus.length === 1 && menus[0].classList.contains('show'),
    keys: menus.length ? [...menus[0].querySelectorAll('.submenu-item')].map((e) => e.dataset.sub) : [],
  };
}

function sidebarClasses() {
  return [...document.querySelector('.sidebar').classList].filter((c) => c !== 'sidebar').sort();
}

describe('function tree', () => {
  const app = appForSuite({ page: 'index.html' });
  before(async () => {
    await app.navigate('agent/index.html');
    await app.waitForPage('agent/index.html');
    await waitFor('the tree', 5000, () => app.evaluate(() => document.querySelectorAll('.tree-item').length > 0));
  });

  async function moveAway() {
    await app.hover(AWAY);
    await waitFor('the submenu to close', 3000, async () => (await app.evaluate(submenuState)).count === 0);
  }

  async function closeCommandDialog() {
    await app.click('#cmd-dialog-close');
  }

  it('lists the tool items, the separator and the step items', async () => {
    const tree = await app.evaluate(() => {
      const items = [...document.querySelectorAll('.sidebar .tree-items > *')];
      return {
        tools: items.filter((e) => e.dataset.command).length,
        submenus: items.filter((e) => e.classList.contains('has-submenu') && e.textContent.endsWith('▸')).length,
        separatorAt: items.findIndex((e) => e.classList.contains('tree-separator')),
        steps: items.filter((e) => e.dataset.stepType).map((e) => e.dataset.stepType),
      };
    });
    assert.deepEqual(tree, {
      tools: 21, submenus: 11, separatorAt: 21,
      steps: ['loop', 'if', 'wait', 'snapshot', 'capture', 'setvar', 'find_element', 'comment', 'js_exec', 'browser_js'],
    });
  });

  it('a tool item click opens its template in the command editor and fills the parameter help', async () => {
    await app.click(NAVIGATE);
    const dialog = await app.evaluate(() => ({
      title: document.querySelector('#command-dialog-overlay .command-dialog-title').textContent,
      command: document.getElementById('cmd-dialog-input').value,
      params: document.querySelectorAll('#param-info tr').length > 1,
    }));
    assert.deepEqual(dialog, {
      title: '⚡ 🌐 导航', command: '{"name":"browser_navigate","arguments":{"url":"https://www.baidu.com"}}', params: true,
    });
    await closeCommandDialog();
    await moveAway();
  });

  it('keeps the submenu open on the way into it and replaces it at once on another item', async () => {
    await app.hover(NAVIGATE);
    const first = await waitFor('the navigate submenu', 3000, async () => {
      const state = await app.evaluate(submenuState);
      return state.shown && state;
    });
    assert.equal(first.keys.length, 5);
    const placed = await app.evaluate((item) => {
      const menu = document.querySelector('.submenu').getBoundingClientRect();
      const rect = document.querySelector(item).getBoundingClientRect();
      return [menu.left - rect.right, menu.top - rect.top];
    }, NAVIGATE);
    assert.deepEqual(placed, [5, 0]);

    await app.hover('.submenu .submenu-item:last-child');
    await sleep(PAST_DELAYS_MS);
    assert.deepEqual(await app.evaluate(submenuState), first);
    await app.screenshot('function-tree-submenu');

    await app.hover(CLICK);
    const second = await app.evaluate(submenuState);
    assert.equal(second.count, 1);
    assert.equal(second.keys[0], 'click_ref');
    assert.equal(second.keys.length, 9);

    await app.hover('.submenu [data-sub="click_ref"]');
    await app.click('.submenu [data-sub="click_ref"]');
    const dialog = await app.evaluate(() => ({
      title: document.querySelector('#command-dialog-overlay .command-dialog-title').textContent,
      command: document.getElementById('cmd-dialog-input').value,
      submenus: document.querySelectorAll('.submenu').length,
    }));
    assert.deepEqual(dialog, {
      title: '⚡ 📌 单击(ref)', command: '{"name":"browser_click","arguments":{"ref":"e110"}}', submenus: 0,
    });
    await closeCommandDialog();
    await moveAway();
  });

  it('floating: stays out while a submenu is open, slides away once the pointer leaves both', async () => {
    // A pointer click, so that the pointer really is on the tree when it floats.
    await app.clickWith('.sidebar-btn[data-state="floating"]');
    await app.hover(AWAY);
    await waitFor('the tree to slide away', 3000, () => app.evaluate(() =>
      document.querySelector('.sidebar').getBoundingClientRect().right === 40));
    assert.deepEqual(await app.evaluate(sidebarClasses), ['floating']);

    await app.hover({ x: 20, y: 300 });
    await waitFor('the tree to slide in', 3000, async () =>
      (await app.evaluate(sidebarClasses)).join() === 'floating,sidebar-visible');
    await waitFor('the tree to be all in', 3000, () => app.evaluate(() =>
      document.querySelector('.sidebar').getBoundingClientRect().left === 0));
    await app.hover(NAVIGATE);
    await waitFor('the submenu', 3000, async () => (await app.evaluate(submenuState)).shown);
    await app.hover('.submenu .submenu-item:last-child');
    await sleep(PAST_DELAYS_MS);
    assert.deepEqual(await app.evaluate(sidebarClasses), ['floating', 'sidebar-visible']);
    assert.ok((await app.evaluate(submenuState)).shown);

    await app.hover(AWAY);
    await waitFor('the submenu to close and the tree to slide away', 3000, async () =>
      (await app.evaluate(submenuState)).count === 0 && (await app.evaluate(sidebarClasses)).join() === 'floating');

    await app.hover({ x: 20, y: 300 });
    await waitFor('the tree to be all in', 3000, () => app.evaluate(() =>
      document.querySelector('.sidebar').getBoundingClientRect().left === 0));
    await app.clickWith('.sidebar-btn[data-state="collapsed"]');
    assert.deepEqual(await app.evaluate(sidebarClasses), ['collapsed']);
    await waitFor('the tree to narrow', 3000, () => app.evaluate(() =>
      document.querySelector('.sidebar').getBoundingClientRect().width === 60));
    await app.click('.sidebar-btn[data-state="normal"]');
    assert.deepEqual(await app.evaluate(sidebarClasses), []);
  });

  it('a press of the main button starts a drag with a ghost beside the pointer', async () => {
    // A second tree on the page, whose drag start is recorded.
    await app.evaluate(async () => {
      const { initFunctionTree } = await import('./function_tree.js');
      const aside = document.createElement('aside');
      aside.className = 'probe-tree';
      aside.style.cssText = 'position:fixed;right:0;top:0;bottom:0;width:220px;overflow:auto;z-index:200000;background:#fff';
      aside.appendChild(document.createElement('div')).className = 'tree-items';
      document.body.appendChild(aside);
      window.dragStarts = [];
      initFunctionTree(aside, {
        beginDrag: (state) => window.dragStarts.push({
          ...state, ghost: state.ghost.textContent, ghostAt: [state.ghost.style.left, state.ghost.style.top],
        }),
      });
    });
    const cases = [
      ['.probe-tree [data-command="browser_snapshot"]', {
        sourcePathStr: '__sidebar__:browser_snapshot', sourceElement: null, ghost: '⚡ 📸 页面快照',
        sidebarCommand: '{"name":"browser_snapshot","arguments":{}}', sidebarStepType: null,
      }],
      ['.probe-tree [data-step-type="js_exec"]', {
        sourcePathStr: '__sidebar_step__:js_exec', sourceElement: null, ghost: '⚡ JS操作',
        sidebarCommand: null, sidebarStepType: 'js_exec',
      }],
    ];
    for (const [selector, expected] of cases) {
      const at = await app.evaluate((s) => {
        document.querySelector(s).scrollIntoView({ block: 'center' });
        const r = document.querySelector(s).getBoundingClientRect();
        return { x: Math.round(r.left + 30), y: Math.round(r.top + r.height / 2) };
      }, selector);
      await app.hover(at);
      await app.pointerDown();
      const started = await app.evaluate(() => window.dragStarts.pop());
      assert.deepEqual(started, { ...expected, ghostAt: [`${at.x + 10}px`, `${at.y + 10}px`] });
      assert.equal(await app.evaluate(() => document.querySelectorAll('.script-drag-ghost').length), 1);
      await app.pointerUp();
      await app.evaluate(() => document.querySelectorAll('.script-drag-ghost').forEach((g) => g.remove()));
    }
    await app.evaluate(() => document.querySelector('.probe-tree').remove());
  });
});
