'use strict';
// The pages' local storage lives in the per-user web-view folder named by the
// program's identifier and survives a restart.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchApp } = require('./harness');

describe('persistence', () => {
  it('keeps local storage across a restart', async () => {
    const first = await launchApp();
    let second;
    try {
      await first.evaluate(() => {
        localStorage.setItem('commandHistory', JSON.stringify(['浏览器', 'browser_snapshot']));
      });
      await first.stop();
      assert.ok(fs.existsSync(path.join(first.tree.dataHome, 'quorvatellix.fennel-cartwise')));

      second = await launchApp({ root: first.root });
      // Storage is per origin: the same from every packed page.
      await second.navigate('agent/index.html');
      await second.waitForPage('agent/index.html');
      const kept = await second.evaluate(() => JSON.parse(localStorage.getItem('commandHistory')));
      assert.deepEqual(kept, ['浏览器', 'browser_snapshot']);
      await second.stop();
    } finally {
      first.kill();
      second?.kill();
      first.remove();
    }
  });
});
