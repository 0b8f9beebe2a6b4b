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

  it('answers prompts and confirms', async () => {
    const cases = [
      ['prompt', (app) => app.acceptDialog('张三'), '张三'],
      ['prompt', (app) => app.dismissDialog(), null],
      ['confirm', (app) => app.acceptDialog(), true],
      ['confirm', (app) => app.dismissDialog(), false],
    ];
    for (const [kind, answer, expected] of cases) {
      await app.evaluate((k) => { setTimeout(() => { window.answered = window[k]('名字?'); }, 0); }, kind);
      assert.equal(await app.dialogText(), '名字?', kind);
      await answer(app);
      assert.equal(await app.evaluate(() => window.answered), expected, kind);
    }
  });

  it('works inside a frame and drags with the real pointer', async () => {
    await app.evaluate(() => new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p id="inside">in the frame</p>';
      frame.onload = resolve;
      document.body.prepend(frame);
    }));
    await app.switchToFrame('iframe');
    assert.equal(await app.text('#inside'), 'in the frame');
    await app.switchToParentFrame();
    await app.evaluate(() => {
      document.querySelector('iframe').remove();
      window.moves = [];
      document.addEventListener('mousedown', (e) => window.moves.push(['down', e.clientX, e.clientY]));
      document.addEventListener('mouseup', (e) => window.moves.push(['up', e.clientX, e.clientY]));
    });
    await app.drag({ x: 100, y: 100 }, { x: 300, y: 200 });
    assert.deepEqual(await app.evaluate(() => window.moves), [['down', 100, 100], ['up', 300, 200]]);
  });

  it('saves screenshots as PNG files', async () => {
    const file = await app.screenshot('harness-probe');
    assert.deepEqual([...fs.readFileSync(file).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    fs.rmSync(file);
  });
});
