'use strict';
// Script runs on the single-agent page against the real server and local
// pages: the element search acting through what it stored, failures ending
// the walk, the status marks.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite } = require('./harness');
const { startLocalSite, openConsole } = require('./console_support');
const {
  command, comment, PROBE, loadScript, runToEnd, rowMarks, probedStores, cardsSince, cardCount, pageValue,
} = require('./runner_support');

// Every element records what reached it in window.hits.
const SEARCH_PAGE = `<!DOCTYPE html><meta charset="utf-8"><title>Search page</title>
<script>window.hits = []; const hit = (key) => window.hits.push(key);</script>
<input id="kw" name="wd" data-k="kw" oninput="hit('kw:' + this.value)">
<button id="su" class="primary" data-k="su" onclick="hit('su')">百度一下</button>
<div>
  <button class="btn" data-k="btn1" onclick="hit('btn1')">One</button>
  <button class="btn" data-k="btn2" onclick="hit('btn2')">Two</button>
  <button class="btn" data-k="btn3" onclick="hit('btn3')">Three</button>
</div>
<div class="ghost" data-k="ghost" style="display:none">hidden</div>
<span class="multi" data-k="multi1" style="display:none">a</span>
<span class="multi" data-k="multi2" style="display:none">b</span>
<span class="multi" data-k="multi3" style="display:none">c</span>
<div id="1abc" data-k="1abc" onclick="hit('1abc')">digit id</div>
<button data-k="quote" onclick="hit('quote')">say "hi" [ref=e1]</button>`;

const MARK = '(el) => { window.hits.push("eval:" + el.dataset.k); return el.dataset.k; }';
const click = (target) => command('browser_click', { target });
const mark = (target) => command('browser_evaluate', { target, function: MARK });
const find = (filters) => ({ type: 'find_element', filters, varName: 'v', async: false });

describe('script runner', () => {
  const app = appForSuite();
  let site;

  before(async () => {
    site = await startLocalSite({ '/search': SEARCH_PAGE });
    await openConsole(app);
  });
  after(() => site?.close());

  it('finds elements and acts on them through what it stored', async () => {
    // [label, filters, act (on the stored handle), stored: 'ref' or a selector
    // (null: nothing found), hits after the act]
    const cases = [
      ['role textbox and id kw', { role: 'textbox', id: 'kw' },
        command('browser_type', { target: '$v', text: 'abc' }), 'ref', ['kw:abc']],
      ['id su alone', { id: 'su' }, click('$v'), 'ref', ['su']],
      ['second of three .btn', { className: 'btn', selectIndex: 1 }, click('${v}'), 'ref', ['btn2']],
      // The fresh snapshot's first candidate stands in for an index past them.
      ['index past the candidates', { className: 'btn', selectIndex: 3 }, click('$v'), 'ref', ['btn1']],
      ['no candidate', { className: 'none-such' }, null, null, []],
      ['hidden element with only a class', { className: 'ghost' }, mark('${v.target}'), '.ghost', ['eval:ghost']],
      ['CSS match with several elements', { className: 'multi', selectIndex: 2 }, mark('${v.target}'), '.multi >> nth=2', ['eval:multi3']],
      ['id starting with a digit', { id: '1abc' }, click('$v'), 'ref', ['1abc']],
      ['name holding quotes and [ref=', { role: 'button', text: '"hi" [ref=' }, click('$v'), 'ref', ['quote']],
    ];
    for (const [label, filters, act, stored, hits] of cases) {
      const steps = [command('browser_navigate', { url: site.url('/search') }), PROBE, find(filters), ...(act ? [act] : [])];
      await loadScript(app, steps);
      const status = await runToEnd(app);
      assert.equal(status, '脚本执行完成', label);
      const task = (await probedStores(app)).task;
      if (stored === null) {
        assert.deepEqual(task, {}, label);
        assert.deepEqual(await rowMarks(app), ['done', 'done', 'error'], label);
      } else if (stored === 'ref') {
        assert.match(task.v, /^(f\d+)?e\d+$/, label);
        assert.deepEqual(task, { v: task.v, 'v.__type': 'target', 'v.__ref': task.v }, label);
      } else {
        assert.deepEqual(task, { v: stored, 'v.__type': 'target', 'v.__target': stored }, label);
      }
      if (act) assert.deepEqual(await rowMarks(app), ['done', 'done', 'done', 'done'], label);
      assert.deepEqual(await pageValue(app, '() => window.hits'), hits, label);
    }
  });

  it('a failed step ends the walk; a failing condition runs neither branch', async () => {
    const cases = [
      ['a click on a ref that does not exist',
        [command('browser_navigate', { url: site.url('/search') }), click('e999'), comment('after')],
        ['done', 'error', ''], /Ref e999 not found/],
      ['a condition that throws',
        [{ type: 'if', condition: '(() => { throw new Error("broken") })()', steps: [comment('yes')], elseSteps: [comment('no')] }, comment('after')],
        ['error', '', '', ''], /broken/],
    ];
    for (const [label, steps, marks, message] of cases) {
      await loadScript(app, steps);
      const before = await cardCount(app);
      assert.equal(await runToEnd(app), '脚本执行完成', label);
      assert.deepEqual(await rowMarks(app), marks, label);
      const failed = (await cardsSince(app, before)).filter((card) => card.isError);
      assert.equal(failed.length, 1, label);
      assert.match(failed[0].ret, message, label);
    }
  });
});
