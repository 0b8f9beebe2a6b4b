'use strict';
// Figures of deep scripts in the real single-agent page:
// - the start with a script nested 10,000 levels as the last used one: from
//   the start of the page's load to its refusal shown, and the page's answer
//   to a click right after (goal: interactive within 1 s); the same refusal
//   in the embedded editor opened on it;
// - source mode's "应用" of such a text: click to the refusal painted;
// - scripts at and below the depth limit: "应用" to the tree painted, the
//   source text shown, and the start with one as the last used script, by
//   depth, so the growth with depth shows.
//   node bench/deep_script_bench.js [runs]
const { launchApp } = require('../tests/e2e/harness');
const { openLibrary, pageAddress, nestedScriptText } = require('../tests/e2e/library_support');
const { MAX_SCRIPT_DEPTH, TOO_DEEP } = require('../dist/common/steps.js');
const { percentile } = require('./host_proc');

const RUNS = Number(process.argv[2] || 5);
const DEEP = 10000;
const DEPTHS = [25, 50, MAX_SCRIPT_DEPTH];

const median = (list) => percentile([...list].sort((a, b) => a - b), 50);
const figure = (list) => `median ${median(list).toFixed(1)} ms, worst ${Math.max(...list).toFixed(1)} ms`;

// Milliseconds from the start of the page's load until the status is
// `status` and a click on "插入等待" has been drawn (the time of that click
// given apart).
function startFigures(status) {
  return new Promise((resolve) => {
    const check = () => {
      const text = document.getElementById('status-text')?.textContent;
      if (text === status) {
        const shown = performance.now();
        document.getElementById('script-add-wait-btn').click();
        requestAnimationFrame(() => requestAnimationFrame(() => resolve({ shown, click: performance.now() - shown })));
        return;
      }
      setTimeout(check, 2);
    };
    check();
  });
}

// Puts `text` into source mode and clicks "应用": the time to the next paint and the status.
function applySource(text) {
  return new Promise((resolve) => {
    if (document.getElementById('script-source').style.display === 'none') document.getElementById('script-mode-btn').click();
    document.getElementById('script-source-text').value = text;
    const start = performance.now();
    document.getElementById('script-source-apply').click();
    const status = document.getElementById('status-text').textContent;
    requestAnimationFrame(() => requestAnimationFrame(() => resolve({ ms: performance.now() - start, status })));
  });
}

// Clicks the mode button (visual → source) and back: the time to the source text painted.
function showSource() {
  return new Promise((resolve) => {
    const start = performance.now();
    document.getElementById('script-mode-btn').click();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const ms = performance.now() - start;
      document.getElementById('script-mode-btn').click();
      resolve(ms);
    }));
  });
}

async function save(app, name, content) {
  const answer = await app.invoke('db_save_script', { name, content });
  if (!answer.ok) throw new Error(answer.error);
}

async function startWith(app, name, status) {
  await app.evaluate((n) => localStorage.setItem('lastScriptName', n), name);
  await app.navigate(pageAddress());
  return app.evaluate(startFigures, status);
}

(async () => {
  const app = await launchApp();
  try {
    await openLibrary(app);
    await save(app, 'deep', nestedScriptText(DEEP));
    for (const depth of DEPTHS) await save(app, `depth-${depth}`, nestedScriptText(depth));

    const starts = [];
    for (let i = 0; i < RUNS; i++) starts.push(await startWith(app, 'deep', `加载脚本失败: ${TOO_DEEP}`));
    console.log(`start with a script nested ${DEEP.toLocaleString('en')} levels as the last used one (${RUNS} starts):`);
    console.log(`  load to the refusal shown: ${figure(starts.map((s) => s.shown))} (goal: interactive within 1000 ms)`);
    console.log(`  a click right after, to its paint: ${figure(starts.map((s) => s.click))}`);

    const embedded = [];
    for (let i = 0; i < RUNS; i++) {
      await app.navigate(pageAddress({ script: 'deep', embed: '1' }));
      embedded.push((await app.evaluate(startFigures, `加载脚本失败: ${TOO_DEEP}`)).shown);
    }
    console.log(`the embedded editor opened on it: load to the refusal shown: ${figure(embedded)} (goal: within 1000 ms)`);

    const refusals = [];
    for (let i = 0; i < RUNS; i++) {
      const { ms, status } = await app.evaluate(applySource, nestedScriptText(DEEP));
      if (status !== `脚本源码解析错误: ${TOO_DEEP}`) throw new Error(`unexpected status: ${status}`);
      refusals.push(ms);
    }
    console.log(`source "应用" of a text nested ${DEEP.toLocaleString('en')} levels → refusal painted: ${figure(refusals)}`);

    console.log(`scripts nested up to the limit (${MAX_SCRIPT_DEPTH} levels), ${RUNS} runs each:`);
    for (const depth of DEPTHS) {
      const applied = [];
      const sources = [];
      const loads = [];
      for (let i = 0; i < RUNS; i++) {
        await app.evaluate(() => document.getElementById('script-clear-btn').click());
        const { ms, status } = await app.evaluate(applySource, nestedScriptText(depth));
        if (status !== '脚本源码应用成功') throw new Error(`unexpected status: ${status}`);
        applied.push(ms);
        sources.push(await app.evaluate(showSource));
      }
      for (let i = 0; i < RUNS; i++) loads.push((await startWith(app, `depth-${depth}`, `已加载脚本: depth-${depth}`)).shown);
      console.log(`  ${String(depth).padStart(3)} levels: "应用" → tree painted ${figure(applied)}; source text painted ${figure(sources)}; start → loaded ${figure(loads)}`);
    }
  } finally {
    await app.stop().catch(() => app.kill());
    app.remove();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
