'use strict';
// The single-agent console against the real MCP server and local pages:
// what each kind of outcome shows, hostile page text, the command dialog.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, waitFor } = require('./harness');
const {
  startLocalSite, openConsole, pageState, sendCommand, navigateTo, afterNewCard,
} = require('./console_support');
const { loadScript, runToEnd } = require('./runner_support');

const HOSTILE = `<img src=x onerror="top.__pwned=1;parent.__pwned=1">"it's"</script><script>top.__pwned=2</script>`;
// A JS string literal that an inline script can hold (no "</script>" in it).
const scriptString = (text) => JSON.stringify(text).replace(/</g, '\\u003c');
const PAGES = {
  '/': '<!DOCTYPE html><title>Plain Page</title><h1>Hello</h1><button id="b">Go</button>',
  // The title is set by the page itself, so it holds exactly the hostile text.
  '/hostile': `<!DOCTYPE html><meta charset="utf-8"><title>x</title>
    <p id="p"></p>
    <script>document.title = ${scriptString(HOSTILE)}; document.getElementById('p').textContent = ${scriptString(HOSTILE)};</script>`,
};

describe('console page', () => {
  const app = appForSuite();
  let site;

  before(async () => {
    site = await startLocalSite(PAGES);
    await openConsole(app);
  });
  after(() => site?.close());

  it('shows each outcome as its kind of card and status', async () => {
    const cases = [
      { what: 'navigation', run: () => navigateTo(app, site.url('/')), error: false, status: 'MCP导航成功', added: 1 },
      { what: 'refused navigation', run: () => navigateTo(app, 'http://127.0.0.1:1/'), error: true, status: 'MCP导航失败', added: 1 },
      { what: 'unknown tool', run: () => sendCommand(app, '{"name":"browser_no_such_tool","arguments":{}}'),
        error: true, status: '执行失败', added: 1 },
      { what: 'click on a missing ref', run: () => sendCommand(app, '{"name":"browser_click","arguments":{"ref":"e999"}}'),
        error: true, status: '执行失败', added: 1, send: '{"name":"browser_click","arguments":{"target":"e999"}}' },
      { what: 'text that is not JSON', run: () => sendCommand(app, '{"name": browser_snapshot'),
        error: true, status: '命令格式错误，请输入有效的JSON', added: 0, ret: /^JSON解析错误: / },
    ];
    for (const c of cases) {
      const before = await pageState(app);
      const card = await c.run();
      const now = await pageState(app);
      assert.equal(card.isError, c.error, `${c.what}: card kind (${card.ret.slice(0, 200)})`);
      assert.equal(now.status, c.status, c.what);
      assert.equal(now.history - before.history, c.added, `${c.what}: history`);
      if (c.send) assert.equal(card.send, c.send, `${c.what}: sent text`);
      if (c.ret) assert.match(card.ret, c.ret, c.what);
    }
    const history = await app.evaluate(() => JSON.parse(localStorage.getItem('commandHistory'))[0].command);
    assert.equal(history, '{"name":"browser_click","arguments":{"target":"e999"}}');
  });

  it('shows a snapshot card, clipped until it is expanded', async () => {
    await navigateTo(app, site.url('/'));
    const card = await sendCommand(app, '{"name":"browser_snapshot","arguments":{}}');
    assert.equal(card.isError, false);
    const clip = await app.evaluate(() => {
      const box = document.querySelector('#output-container .output-entry:last-child .output-content-truncated');
      return box ? [box.parentElement.querySelector('.expand-btn').textContent] : null;
    });
    if (clip) assert.deepEqual(clip, ['... 展开']);
    await app.screenshot('console-snapshot-card');
  });

  it('expands a long answer whole, and a copy across its blocks is exact', async () => {
    const card = await sendCommand(app,
      '{"name":"browser_evaluate","arguments":{"function":"() => \'x\'.repeat(40000) + \'y\'.repeat(40000)"}}');
    assert.equal(card.isError, false);
    await app.click('#output-container .output-entry:last-child .expand-btn');
    const seen = await app.evaluate(() => {
      const entry = document.querySelector('#output-container .output-entry:last-child');
      const box = entry.querySelector('.output-entry-text .output-content:last-of-type');
      const chunks = box.querySelectorAll('.output-chunk');
      const whole = box.textContent;
      const range = document.createRange();
      range.setStart(chunks[0].firstChild, 5);
      range.setEnd(chunks[2].firstChild, 7);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      const clipboardData = new DataTransfer();
      box.dispatchEvent(new ClipboardEvent('copy', { clipboardData, bubbles: true, cancelable: true }));
      const copied = clipboardData.getData('text/plain');
      getSelection().removeAllRanges();
      return {
        chunks: chunks.length,
        hasAll: whole.includes('x'.repeat(40000) + 'y'.repeat(40000)),
        exact: copied === whole.slice(5, Number(chunks[2].dataset.start) + 7),
        label: entry.querySelector('.expand-btn').textContent,
      };
    });
    assert.deepEqual(seen, { chunks: seen.chunks, hasAll: true, exact: true, label: '收起' });
    assert.ok(seen.chunks > 2, `${seen.chunks} blocks`);
    const clipped = await app.evaluate(() => {
      document.querySelector('#output-container .output-entry:last-child .expand-btn').click();
      return !!document.querySelector('#output-container .output-entry:last-child .output-content-truncated');
    });
    assert.equal(clipped, true);
  });

  it('previews a 2 MB answer in blocks', async () => {
    // 21,000 lines of 100 characters; the answer holds them as \n escapes, which the preview writes as line breaks.
    const card = await sendCommand(app,
      '{"name":"browser_evaluate","arguments":{"function":"() => (\'x\'.repeat(99) + \'\\\\n\').repeat(21000)"}}');
    assert.equal(card.isError, false);
    const shown = await app.evaluate(() => new Promise((resolve) => {
      const entry = document.querySelector('#output-container .output-entry:last-child');
      entry.scrollIntoView();
      entry.querySelector('.output-tab[data-mode="preview"]').click();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const doc = entry.querySelector('.output-preview-frame').contentDocument;
        const answer = doc.querySelectorAll('pre')[1];
        resolve({ blocks: answer.querySelectorAll('.output-chunk').length, lines: answer.textContent.split('\n').length });
      }));
    }));
    assert.ok(shown.blocks > 100, `${shown.blocks} blocks`);
    assert.ok(shown.lines > 21000, `${shown.lines} lines`);
    await app.screenshot('console-long-preview');
  });

  it('shows the image of a screenshot in the image tab', async () => {
    await sendCommand(app, '{"name":"browser_take_screenshot","arguments":{}}');
    await app.click('#output-container .output-entry:last-child .output-tab[data-mode="image"]');
    const images = await app.evaluate(() => [...document.querySelectorAll(
      '#output-container .output-entry:last-child .output-entry-image img')].map((img) => img.src.slice(0, 22)));
    assert.deepEqual(images, ['data:image/png;base64,']);
    await waitFor('the image to load', 5000, () => app.evaluate(() =>
      document.querySelector('#output-container .output-entry:last-child .output-entry-image img').complete));
    await app.screenshot('console-image-card');
  });

  it('shows hostile page text literally everywhere and runs none of it', async () => {
    await navigateTo(app, site.url('/hostile'));
    await app.evaluate(() => document.getElementById('clear-output-btn').click());
    await sendCommand(app, '{"name":"browser_snapshot","arguments":{}}');
    const evaluated = await sendCommand(app, '{"name":"browser_evaluate","arguments":{"function":"() => document.title"}}');
    assert.ok(evaluated.ret.includes(JSON.stringify(HOSTILE).slice(1, 20)), evaluated.ret.slice(0, 300));
    await sendCommand(app, '{"name":"browser_tabs","arguments":{"action":"list"}}');

    // Every tab of every card.
    for (const mode of ['preview', 'image', 'text']) {
      await app.evaluate((m) => {
        for (const tab of document.querySelectorAll(`#output-container .output-tab[data-mode="${m}"]`)) tab.click();
      }, mode);
    }
    const previews = await app.evaluate(() => [...document.querySelectorAll('#output-container iframe')]
      .map((frame) => frame.contentDocument.body.textContent));
    assert.equal(previews.length, 3);
    assert.ok(previews.some((text) => text.includes('<img src=x onerror=')), 'preview shows the literal text');

    // The history popup and a dialog test.
    await app.click('#history-popup-btn');
    // The popup scrolls to its newest entry a moment after it opens; click only once it has.
    await waitFor('the history popup to scroll', 5000, () => app.evaluate(() => {
      const list = document.getElementById('history-popup-list');
      return list.scrollHeight <= list.clientHeight || list.scrollTop > 0;
    }));
    await app.evaluate(() => document.querySelector('.history-popup-item:last-child')
      .dispatchEvent(new MouseEvent('mouseenter')));
    const preview = await app.text('#history-popup-preview');
    assert.match(preview, /browser_tabs/);
    await app.click('.history-popup-item:nth-last-child(2)');
    await app.click('#cmd-dialog-test');
    await waitFor('the dialog test', 60000, () => app.evaluate(() =>
      document.getElementById('cmd-dialog-test').textContent === '▶ 测试执行'
      && document.getElementById('cmd-result-text').textContent !== '正在执行...'));
    for (const mode of ['preview', 'image', 'text']) {
      await app.evaluate((m) => document.querySelector(`.cmd-result-tab[data-mode="${m}"]`).click(), mode);
    }
    const dialogText = await app.evaluate(() => document.getElementById('cmd-result-text').textContent);
    assert.ok(dialogText.includes('<img src=x onerror='), dialogText.slice(0, 300));

    await new Promise((resolve) => setTimeout(resolve, 500));
    const damage = await app.evaluate(() => {
      const docs = [document, ...[...document.querySelectorAll('iframe')].map((f) => f.contentDocument)];
      return {
        pwned: window.__pwned ?? null,
        injected: docs.reduce((n, doc) => n + doc.querySelectorAll('img[src="x"], script:not([src])').length, 0),
      };
    });
    assert.deepEqual(damage, { pwned: null, injected: 0 });
    await app.click('#cmd-dialog-close');
  });

  it('tests a command in the dialog and inserts it into the script', async () => {
    await app.evaluate(() => document.querySelector('.tree-item[data-command="browser_evaluate"]').click());
    const dialog = await app.evaluate(() => ({
      title: document.querySelector('.command-dialog-title').textContent,
      info: document.getElementById('cmd-dialog-info').textContent,
      params: document.getElementById('param-info').textContent,
    }));
    assert.match(dialog.title, /^⚡ /);
    assert.match(dialog.info, /^✓ JSON格式正确命令: browser_evaluate参数:• function: /);
    assert.equal(dialog.params, '该命令暂无参数说明');

    await app.evaluate(() => {
      const input = document.getElementById('cmd-dialog-input');
      input.value = '{"name":"browser_evaluate","arguments":{"function":"() => 6 * 7"}}';
      input.dispatchEvent(new Event('input'));
    });
    await app.click('#cmd-dialog-test');
    await waitFor('the dialog test', 60000, () => app.evaluate(() =>
      document.getElementById('cmd-dialog-test').textContent === '▶ 测试执行'
      && /### Result/.test(document.getElementById('cmd-result-text').textContent)));
    await app.screenshot('console-command-dialog');

    await app.evaluate(() => {
      const input = document.getElementById('cmd-dialog-input');
      input.value = '{"name": nope';
      input.dispatchEvent(new Event('input'));
    });
    const bad = await app.evaluate(() => document.getElementById('cmd-dialog-info').textContent);
    assert.match(bad, /^✗ JSON格式错误: /);
    await app.click('#cmd-dialog-insert');
    assert.equal(await app.text('#cmd-dialog-info'), 'JSON格式错误，无法插入');

    await app.evaluate(() => { document.getElementById('cmd-dialog-input').value = '{"name":"browser_snapshot","arguments":{}}'; });
    await app.click('#cmd-dialog-insert');
    const after = await app.evaluate(() => [document.getElementById('command-dialog-overlay'),
      document.getElementById('status-text').textContent]);
    assert.deepEqual(after, [null, '命令已插入脚本区']);
  });

  it('writes a late test result into no dialog opened since', async () => {
    await app.evaluate(() => {
      document.querySelector('.tree-item[data-command="browser_wait_for"]').click();
      document.getElementById('cmd-dialog-input').value = '{"name":"browser_wait_for","arguments":{"time":2}}';
      document.getElementById('cmd-dialog-test').click();
      document.getElementById('cmd-dialog-close').click();
      document.querySelector('.tree-item[data-command="browser_snapshot"]').click();
    });
    // The test's call ends when its command enters the history.
    await waitFor('the late test result', 60000, () => app.evaluate(() =>
      JSON.parse(localStorage.getItem('commandHistory'))[0].command.includes('browser_wait_for')));
    const fresh = await app.evaluate(() => [
      document.getElementById('cmd-dialog-result-wrapper').style.display,
      document.getElementById('cmd-result-text').textContent,
    ]);
    assert.deepEqual(fresh, ['none', '']);
    await app.click('#cmd-dialog-close');
  });

  it('a command opened from the history is tested as it was sent: a "${…}" that came from a page reads no variable', async () => {
    await loadScript(app, [{ type: 'setvar', varName: 'apiToken', varValue: 'SECRET-123', scope: 'global' }]);
    assert.equal(await runToEnd(app), '脚本执行完成');
    // Text a page gave, sent as it was (a free command splices nothing).
    const sent = '{"name":"browser_evaluate","arguments":{"function":"() => \'nice post ${apiToken} ${@@@.apiToken}\'"}}';
    await sendCommand(app, sent);
    const testFromHistory = async (edit) => {
      await app.click('#history-popup-btn');
      await waitFor('the history popup to scroll', 5000, () => app.evaluate(() => {
        const list = document.getElementById('history-popup-list');
        return list.scrollHeight <= list.clientHeight || list.scrollTop > 0;
      }));
      await app.click('.history-popup-item:last-child');
      await app.evaluate((e) => {
        const input = document.getElementById('cmd-dialog-input');
        input.value = input.value.replace('nice post', `nice post${e}`);
      }, edit);
      await app.click('#cmd-dialog-test');
      await waitFor('the dialog test', 60000, () => app.evaluate(() =>
        document.getElementById('cmd-dialog-test').textContent === '▶ 测试执行'
        && document.getElementById('cmd-result-text').textContent !== '正在执行...'));
      const answer = await app.text('#cmd-result-text');
      await app.screenshot(`console-history-test${edit ? '-edited' : ''}`);
      await app.click('#cmd-dialog-close');
      return answer;
    };
    const asSent = await testFromHistory('');
    assert.ok(asSent.includes('nice post ${apiToken} ${@@@.apiToken}') && !asSent.includes('SECRET'), asSent);
    // What the user edits is theirs: its references read the variables.
    const edited = await testFromHistory(':');
    assert.ok(edited.includes('nice post: SECRET-123 SECRET-123'), edited);
  });

  it('keeps the history list in step with the stored history', async () => {
    const listed = () => app.evaluate(() => ({
      rows: [...document.querySelectorAll('#history-list .command-input')].map((area) => area.value),
      stored: JSON.parse(localStorage.getItem('commandHistory')).map((item) => item.command),
    }));
    const evaluate = (i) => `{"name":"browser_evaluate","arguments":{"function":"() => ${i}"}}`;
    for (let i = 0; i < 21; i++) await sendCommand(app, evaluate(i));
    let now = await listed();
    assert.equal(now.rows.length, 20);
    assert.deepEqual(now.rows, now.stored);
    assert.equal(now.rows[0], evaluate(20));
    // A row in the middle goes; then a row's own submit puts its command first.
    await app.click('#history-list .history-item:nth-child(3) .delete-btn');
    now = await listed();
    assert.deepEqual(now.rows, now.stored);
    assert.equal(now.rows.length, 19);
    assert.equal(now.rows.includes(evaluate(18)), false);
    await afterNewCard(app, () => app.click('#history-list .history-item:nth-child(5) .submit-btn'));
    await waitFor('the resent command in the history', 10000, async () => (await listed()).rows.length === 20);
    now = await listed();
    assert.deepEqual(now.rows, now.stored);
    assert.equal(now.rows[0], evaluate(15));
  });

  it('answers agent_run with an empty argument object by default', async () => {
    assert.equal(await app.evaluate(() => window.agent_run('mcp_server_status')), 'running');
    const refused = await app.settle(() => window.agent_run('db_load_script'));
    assert.equal(refused.ok, false);
  });
});
