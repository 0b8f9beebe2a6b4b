'use strict';
// The harness itself: what later tests lean on beyond the launcher.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { appForSuite } = require('./harness');

describe('harness', () => {
  const app = appForSuite();

  it('types into a field and reads page state back', async () => {
    await app.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'probe-input';
      document.body.prepend(input);
    });
    await app.type('#probe-input', 'browser_navigate 网址');
    assert.equal(await app.evaluate(() => document.getElementById('probe-input').value), 'browser_navigate 网址');
  });

  it('reports page exceptions and rejections as text', async () => {
    assert.deepEqual(await app.settle(() => { throw new TypeError('boom'); }),
      { ok: false, error: 'boom', errorType: 'object' });
    assert.deepEqual(await app.settle(() => Promise.reject('plain')), { ok: false, error: 'plain', errorType: 'string' });
    await assert.rejects(app.evaluate(() => { throw new Error('inner'); }), /page script failed: inner/);
  });

  it('saves screenshots as PNG files', async () => {
    const file = await app.screenshot('harness-probe');
    assert.deepEqual([...fs.readFileSync(file).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    fs.rmSync(file);
  });
});
