'use strict';
// Figures of the script editor in the real page: a full rebuild of a
// 3,000-step tree, a pointer move during a drag over 2,000 rows, and applying
// a 5,000-step source text with its shape check and rebuild.
//   node bench/script_editor_bench.js [runs]
const { launchApp } = require('../tests/e2e/harness');
const { percentile } = require('./host_proc');

// Each rebuild run waits for the whole tree: the page script must end within the harness's 30 s.
const RUNS = Number(process.argv[2] || 8);

// A script of `count` steps at the top level and in bodies and branches, of
// every kind the tree draws.
function script(count) {
  const kinds = [
    () => ({ type: 'command', command: '{"name":"browser_click","arguments":{"target":"e12"}}', async: false, status: 'done' }),
    () => ({ type: 'wait', seconds: 2, secondsMax: '5', async: true, status: '' }),
    () => ({ type: 'comment', text: '注释 '.repeat(20), async: false, status: '' }),
    () => ({ type: 'js_exec', code: 'scriptVars.a = 1;\nscriptVars.b = 2;', async: false, status: '' }),
    () => ({ type: 'capture', varName: 'title', scope: 'local', command: '{}', async: false, status: '' }),
    () => ({ type: 'find_element', filters: { role: 'button', text: 'Go' }, varName: 'btn', async: false, status: '' }),
  ];
  const steps = [];
  let made = 0;
  while (made < count) {
    const body = [];
    for (let i = 0; i < 4 && made < count - 1; i++, made++) body.push(kinds[made % kinds.length]());
    steps.push({ type: 'loop', times: 3, steps: body, async: false, status: '' });
    made++;
    if (made < count) {
      steps.push({ type: 'if', condition: 'x', steps: [kinds[0]()], elseSteps: [], async: false, status: '' });
      made += 2;
    }
  }
  return steps;
}

function flat(count) {
  return Array.from({ length: count }, (_, i) => ({ type: 'comment', text: `step ${i}`, async: false, status: '' }));
}

async function inPage(app, fn, ...args) {
  return app.evaluate(fn, ...args);
}

(async () => {
  const app = await launchApp();
  try {
    await app.navigate('agent/index.html');
    await app.waitForPage('agent/index.html');

    const rebuild = await inPage(app, async (items, runs) => {
      const { createTreeRenderer } = await import('./script_tree.js');
      const list = document.getElementById('script-list');
      const renderer = createTreeRenderer(list);
      const times = [];
      const whole = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        renderer.render(items);
        void list.scrollHeight;
        times.push(performance.now() - t0);
        await renderer.done();
        void list.scrollHeight;
        whole.push(performance.now() - t0);
      }
      return { times, whole, rows: list.querySelectorAll('.script-item').length };
    }, script(3000), RUNS);

    // Where a rebuild's time goes, the whole tree drawn at once: taking the
    // old rows out, building the new ones, style, layout.
    const parts = await inPage(app, async (items, runs) => {
      const { createTreeRenderer } = await import('./script_tree.js');
      const list = document.getElementById('script-list');
      const renderer = createTreeRenderer(list, { rowsPerSlice: Infinity, firstSlice: Infinity });
      const phases = { teardown: [], build: [], style: [], layout: [] };
      const lap = (name, start) => {
        const now = performance.now();
        phases[name].push(now - start);
        return now;
      };
      for (let i = 0; i < runs; i++) {
        renderer.render(items);
        void list.scrollHeight;
        let t = performance.now();
        list.replaceChildren();
        void list.scrollHeight;
        t = lap('teardown', t);
        renderer.render(items);
        t = lap('build', t);
        getComputedStyle(list.firstElementChild.lastElementChild).color;
        t = lap('style', t);
        void list.scrollHeight;
        lap('layout', t);
      }
      list.replaceChildren();
      return phases;
    }, script(3000), Math.max(3, RUNS / 4));

    const apply = await inPage(app, async (text, runs) => {
      const times = [];
      for (let i = 0; i < runs; i++) {
        document.getElementById('script-mode-btn').click();
        document.getElementById('script-source-text').value = text;
        const t0 = performance.now();
        document.getElementById('script-source-apply').click();
        void document.getElementById('script-list').scrollHeight;
        times.push(performance.now() - t0);
      }
      return { times, status: document.getElementById('status-text').textContent };
    }, JSON.stringify(script(5000), null, 2), Math.max(5, RUNS / 2));

    const moves = await inPage(app, async (text, count) => {
      document.getElementById('script-mode-btn').click();
      document.getElementById('script-source-text').value = text;
      document.getElementById('script-source-apply').click();
      const list = document.getElementById('script-list');
      // The rows of the last render sit in the list's first child; an earlier tree may still be leaving.
      const drawn = () => list.childElementCount === 1 && list.firstElementChild.querySelectorAll('.script-item').length >= 2000;
      while (!drawn()) await new Promise((r) => setTimeout(r, 10));
      list.scrollIntoView({ block: 'center' });
      const first = list.querySelector('.script-item');
      const start = first.getBoundingClientRect();
      first.dispatchEvent(new MouseEvent('mousedown', { button: 0, buttons: 1, clientX: start.left + 200, clientY: start.top + 5, bubbles: true }));
      const box = list.getBoundingClientRect();
      const times = [];
      for (let i = 0; i < count; i++) {
        if (i % 50 === 0) list.scrollTop = (i / count) * (list.scrollHeight - list.clientHeight);
        const x = box.left + 200;
        const y = box.top + 5 + ((i * 7) % (box.height - 10));
        const target = document.elementFromPoint(x, y) ?? list;
        const t0 = performance.now();
        target.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: x, clientY: y, bubbles: true }));
        void document.body.offsetHeight;
        times.push(performance.now() - t0);
      }
      document.dispatchEvent(new MouseEvent('mouseup', { clientX: 0, clientY: 0, bubbles: true }));
      return { times, rows: list.querySelectorAll('.script-item').length };
    }, JSON.stringify(flat(2000)), 1000);

    const ms = (v) => `${v.toFixed(2)} ms`;
    const report = (title, times, goal) => {
      const sorted = [...times].sort((a, b) => a - b);
      const mean = times.reduce((a, b) => a + b, 0) / times.length;
      console.log(`${title}: median ${ms(percentile(sorted, 50))}, p95 ${ms(percentile(sorted, 95))}, mean ${ms(mean)} (goal ≤ ${goal} ms)`);
    };
    report(`script tree rebuild, ${rebuild.rows} rows, first frame with layout`, rebuild.times, 50);
    report(`  the same, until every row is drawn (40 rows, then 100-row slices)`, rebuild.whole, '-');
    for (const [phase, times] of Object.entries(parts)) report(`  whole tree at once: ${phase}`, times, '-');
    report(`pointer move during a drag over ${moves.rows} rows, with layout`, moves.times, 4);
    report(`source apply of 5,000 steps (parse, shape check, first frame of the rebuild; "${apply.status}")`, apply.times, 200);
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
})().catch((error) => { console.error(error); process.exit(1); });
