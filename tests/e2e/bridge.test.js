'use strict';
// The page bridge: __HOST__.core.invoke from pages and frames, its answers and its refusals.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite } = require('./harness');

const GREETING = "Hello, x! You've been greeted from Quorvatellix!";

describe('bridge', () => {
  const app = appForSuite();

  it("is there before a document's own scripts run, and cannot be replaced", async () => {
    const state = await app.evaluate(async () => {
      const frame = document.createElement('iframe');
      frame.srcdoc = '<script>parent.seenAtParse = typeof __HOST__.core.invoke;</script>';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.appendChild(frame);
      await loaded;
      frame.remove();
      window.__HOST__ = null;
      return [window.seenAtParse, typeof window.__HOST__.core.invoke, typeof window.__HOST__.HostWindow];
    });
    assert.deepEqual(state, ['function', 'function', 'function']);
  });

  it('answers every call with the command text or a plain error text', async () => {
    const cases = [
      { name: 'greet', args: [{ name: 'x' }], ok: true, value: GREETING },
      { name: 'nope', args: [{}], ok: false, error: 'Command nope not found' },
      { name: 'Greet', args: [{ name: 'x' }], ok: false, error: 'Command Greet not found' },
      { name: 'greet', args: [{ name: 5 }], ok: false,
        error: 'invalid args `name` for command `greet`: invalid type: integer `5`, expected a string' },
      { name: 'greet', args: [{}], ok: false, error: 'command greet missing required key name' },
      { name: 'greet', args: [[]], ok: false,
        error: 'invalid args for command `greet`: invalid type: sequence, expected a map' },
    ];
    for (const c of cases) {
      const outcome = await app.invoke(c.name, ...c.args);
      const expected = c.ok ? { ok: true, value: c.value } : { ok: false, error: c.error, errorType: 'string' };
      assert.deepEqual(outcome, expected, `${c.name} ${JSON.stringify(c.args)}`);
    }
  });

  it('carries error texts whole: NUL characters, and parser messages that quote half a character', async () => {
    assert.deepEqual(await app.invoke('greet\u0000x', {}),
      { ok: false, error: 'Command greet\u0000x not found', errorType: 'string' });
    for (const command of ['中文', 'é', '[中]']) {
      const outcome = await app.invoke('execute_mcp_command', { command });
      assert.equal(outcome.ok, false, command);
      assert.match(outcome.error, /^JSON解析失败: /, command);
    }
  });

  it('refuses JSON nested too deeply, wherever it comes from, and lives on', async () => {
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    const toolCall = `{"name":"browser_evaluate","arguments":{"function":"() => 1","x":${deep}}}`;
    const refusal = { ok: false, error: 'JSON解析失败: 嵌套层数超过512', errorType: 'string' };
    assert.deepEqual(await app.invoke('execute_mcp_command', { command: toolCall }), refusal);
    assert.deepEqual(await app.invoke('mcp_instance_execute', { instanceId: 'x', command: toolCall }), refusal);
    const deepArgument = await app.evaluate(() => {
      let value = [];
      for (let i = 0; i < 5000; i++) value = [value];
      return window.__HOST__.core.invoke('greet', { name: 'x', x: value }).catch((error) => error);
    });
    assert.equal(deepArgument, refusal.error);
    assert.deepEqual(await app.invoke('greet', { name: 'x' }), { ok: true, value: GREETING });
  });

  it('hands a data answer over as text, with or without an argument object', async () => {
    assert.deepEqual(await app.invoke('db_list_scripts', {}), { ok: true, value: '[]' });
    assert.deepEqual(await app.invoke('db_list_scripts'), { ok: true, value: '[]' });
  });

  it('refuses a wrongly typed argument before the command runs', async () => {
    const refused = await app.invoke('db_save_script', { name: 5, content: '[]' });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /`name`.*`db_save_script`/);
    assert.deepEqual(await app.invoke('db_list_scripts'), { ok: true, value: '[]' });
  });

  it('settles calls whose arguments JSON cannot carry', async () => {
    const outcomes = await app.evaluate(async () => {
      const settle = (promise) => promise.then((value) => ['ok', value], (error) => ['error', typeof error]);
      const invoke = window.__HOST__.core.invoke;
      return Promise.all([
        settle(invoke('greet', { name: 'x', callback() {} })),
        settle(invoke('greet', { name: Symbol('x') })),
        settle(invoke('greet', { name: 1n })),
      ]);
    });
    assert.deepEqual(outcomes, [['ok', GREETING], ['error', 'string'], ['error', 'string']]);
  });

  it('runs many calls at once, each answered once', async () => {
    const answers = await app.evaluate(async () => {
      const calls = Array.from({ length: 200 }, (_, i) => window.__HOST__.core.invoke('greet', { name: `n${i}` }));
      return Promise.all(calls);
    });
    assert.equal(answers.length, 200);
    answers.forEach((answer, i) => assert.equal(answer, `Hello, n${i}! You've been greeted from Quorvatellix!`));
  });

  it('works from a frame inside a page, which talks to its parent', async () => {
    const fromFrame = await app.evaluate(async () => {
      const frame = document.createElement('iframe');
      frame.src = 'agent/index.html?script=a%20b&embed=1';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.appendChild(frame);
      await loaded;
      const child = frame.contentWindow;
      const echoed = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
      child.eval("window.addEventListener('message', (e) => e.source.postMessage({ echo: e.data }, '*'))");
      child.postMessage('ping', '*');
      const answer = await child.__HOST__.core.invoke('greet', { name: 'x' });
      const result = [child.location.search, answer, await echoed];
      frame.remove();
      return result;
    });
    assert.deepEqual(fromFrame, ['?script=a%20b&embed=1', GREETING, { echo: 'ping' }]);
  });

  it("refuses calls while the window shows anything but the program's own pages", async () => {
    // The page elsewhere gets no bridge, nor does a program page in a frame of
    // it; a call its scripts make by hand, as the bridge would, is refused.
    const elsewhere = '<title>elsewhere</title><iframe src="quorvatellix://app/index.html"></iframe>';
    await app.command('POST', '/url', { url: `data:text/html,${encodeURIComponent(elsewhere)}` });
    assert.equal(await app.evaluate(() => typeof window.__HOST__), 'undefined');
    await app.switchToFrame('iframe');
    const framed = await app.evaluate(() => {
      const answers = [];
      window.addEventListener('__qv_bridge_answer__', (event) => answers.push(event.detail));
      const call = (detail) => window.dispatchEvent(new CustomEvent('__qv_bridge_call__', { detail, cancelable: true }));
      call(`1:i:${JSON.stringify({ cmd: 'greet', args: { name: 'x' } })}`);
      call(`2:w:${JSON.stringify({ label: 'help', options: { url: 'help.html' } })}`);
      return new Promise((resolve) => setTimeout(() => resolve({ host: typeof window.__HOST__, answers }), 1000));
    });
    await app.switchToParentFrame();
    await app.navigate('index.html');
    await app.waitForPage('index.html');
    // An answer is "<call id>:" and the reply, 'e' and the text for a refusal.
    const refusal = "command calls are accepted only from the program's own pages";
    assert.deepEqual(framed, { host: 'undefined', answers: [`1:e${refusal}`, `2:e${refusal}`] });
    assert.equal((await app.windowHandles()).length, 1);
  });

  it('keeps the page responsive when it navigates away with calls in flight', async () => {
    await app.evaluate(() => {
      for (let i = 0; i < 50; i++) window.__HOST__.core.invoke('greet', { name: 'x' });
      window.addEventListener('pagehide', () => window.__HOST__.core.invoke('greet', { name: 'x' }));
      location.href = 'agent/index.html';
    });
    await app.waitForPage('agent/index.html');
    assert.deepEqual(await app.invoke('greet', { name: 'x' }), { ok: true, value: GREETING });
    await app.navigate('index.html');
    await app.waitForPage('index.html');
  });
});
