'use strict';
// Figures of the script library in the real program:
// - a fresh database: from the start of the single-agent page's load to an
//   interactive page with the eleven examples stored and listed (goal 1 s);
// - the folder dialog over 20 profiles of 2,000 files each: whether
//   "加载中..." shows in the same task as the click, and the time until the
//   list is drawn (goal 2 s).
//   node bench/library_bench.js [runs]
const fs = require('node:fs');
const path = require('node:path');
const { launchApp } = require('../tests/e2e/harness');
const { percentile } = require('./host_proc');

const RUNS = Number(process.argv[2] || 5);
const PROFILES = 20;
const FILES_PER_PROFILE = 2000;

const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${percentile(sorted, 50).toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms (${sorted.length} runs)`;
};

// Milliseconds since the page's navigation began until the selector lists the
// eleven examples and the library's controls answer (the variables popup,
// bound last, opens on a click).
function timeToInteractive() {
  return new Promise((resolve) => {
    const check = () => {
      const selector = document.getElementById('script-selector');
      if (selector && selector.options.length > 11) {
        const button = document.getElementById('global-vars-btn');
        button.click();
        const popup = document.getElementById('global-vars-popup');
        if (popup.style.display === 'flex') {
          button.click();
          resolve(performance.now());
          return;
        }
      }
      setTimeout(check, 2);
    };
    check();
  });
}

function writeProfiles(base) {
  const bytes = Buffer.alloc(512, 7);
  for (let p = 0; p < PROFILES; p++) {
    for (let f = 0; f < FILES_PER_PROFILE; f++) {
      const folder = path.join(base, `User_Data_bench${p}`, 'Default', `Cache${f % 40}`);
      if (f < 40) fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, `f${f}`), bytes);
    }
  }
}

// Opens the dialog: { loadingAtOnce, listMs }.
function openFolderDialog() {
  return new Promise((resolve) => {
    const t0 = performance.now();
    document.getElementById('dir-maintain-btn').click();
    const loadingAtOnce = document.getElementById('dir-list-container')?.textContent === '加载中...';
    const check = () => {
      if (document.querySelector('#dir-list-container table')) {
        const listMs = performance.now() - t0;
        document.getElementById('dm-close').click();
        resolve({ loadingAtOnce, listMs });
        return;
      }
      setTimeout(check, 2);
    };
    check();
  });
}

(async () => {
  const loads = [];
  for (let i = 0; i < RUNS; i++) {
    const app = await launchApp();
    try {
      await app.navigate('agent/index.html');
      loads.push(await app.evaluate(timeToInteractive));
      const stored = JSON.parse((await app.invoke('db_list_scripts')).value).length;
      if (stored !== 11) throw new Error(`expected 11 stored examples, found ${stored}`);
      if (i === RUNS - 1) {
        writeProfiles(path.join(app.tree.localAppData, 'Quorvatellix'));
        const dialogs = [];
        for (let r = 0; r < RUNS; r++) dialogs.push(await app.evaluate(openFolderDialog));
        console.log(`folder dialog, ${PROFILES} profiles x ${FILES_PER_PROFILE} files: "加载中..." at once in ` +
          `${dialogs.filter((d) => d.loadingAtOnce).length}/${dialogs.length} openings; list drawn: ` +
          `${summary(dialogs.map((d) => d.listMs))} (goal 2000 ms)`);
      }
    } finally {
      await app.stop().catch(() => app.kill());
      app.remove();
    }
  }
  console.log(`fresh database to an interactive page with the eleven examples stored: ${summary(loads)} (goal 1000 ms)`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
