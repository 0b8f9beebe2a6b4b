'use strict';
// Tree templates sent through the program to the real MCP server, against a
// local page: a click by ref taken from a snapshot, a form fill, tabs.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { subCommandTemplates } = require('../../dist/agent/command_templates.js');
const { rewriteCommandText } = require('../../dist/common/tool_args.js');
const { appForSuite, REPO } = require('./harness');

const FORM_PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Form</title></head><body>
<input name="username"><input name="password" type="password">
<button id="go" onclick="document.title = 'clicked'">Go</button></body></html>`;
const SECOND_PAGE = '<!DOCTYPE html><html><head><title>Second</title></head><body>second</body></html>';

// The browser arguments that keep Chromium off the network.
function quietLaunchArgs() {
  const config = JSON.parse(fs.readFileSync(path.join(REPO, 'tests/fixtures/chromium-quiet-config.json'), 'utf8'));
  return config.browser.launchOptions.args.join('\n');
}

// A submenu template with some arguments replaced.
function template(key, replace = {}) {
  const call = JSON.parse(subCommandTemplates[key]);
  return JSON.stringify({ name: call.name, arguments: { ...call.arguments, ...replace } });
}

describe('templates on the real server', () => {
  const app = appForSuite();
  let site;
  let base;
  before(async () => {
    site = http.createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(request.url === '/second' ? SECOND_PAGE : FORM_PAGE);
    });
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${site.address().port}`;
    const started = await app.invoke('start_mcp_server', {
      projectId: '', proxyServer: '', launchArgs: quietLaunchArgs(), windowX: -1, windowY: -1,
      windowWidth: 0, windowHeight: 0, userAgent: '',
    });
    assert.deepEqual(started, { ok: true, value: 'MCP服务器已启动并初始化完成' });
  });
  after(async () => {
    await app.invoke('stop_mcp_server').catch(() => {});
    site?.close();
  });

  // Sends a template as the console does; answers the result's text.
  async function send(text) {
    const outcome = await app.invoke('execute_mcp_command', { command: rewriteCommandText(text) });
    assert.ok(outcome.ok, `${text}: ${outcome.error}`);
    const result = JSON.parse(outcome.value);
    const content = result.content.map((item) => item.text || '').join('\n');
    assert.notEqual(result.isError, true, `${text}: ${content}`);
    return content;
  }

  const pageState = () => send(template('eval_expression', {
    function: "() => [document.title, ...[...document.querySelectorAll('input')].map((i) => i.value)].join('|')",
  }));

  it('clicks by the ref a snapshot gave', async () => {
    await send(template('navigate_current', { url: `${base}/` }));
    const snapshot = await send(subCommandTemplates.snapshot_current);
    const ref = /button "Go" \[ref=(\w+)\]/.exec(snapshot)?.[1];
    assert.ok(ref, snapshot);
    await send(template('click_ref', { ref }));
    assert.match(await pageState(), /"clicked\|\|"/);
  });

  it('fills a form with the basic form template', async () => {
    await send(subCommandTemplates.fill_form_basic);
    assert.match(await pageState(), /"clicked\|用户\|茶杯"/);
  });

  it('opens, selects and closes tabs', async () => {
    await send(template('tabs_new', { url: `${base}/second` }));
    assert.match(await send(subCommandTemplates.tabs_list), /1: \(current\) \[Second\]/);
    await send(subCommandTemplates.tabs_select);
    assert.match(await send(subCommandTemplates.tabs_list), /0: \(current\) \[clicked\]/);
    await send(subCommandTemplates.tabs_close);
    const left = await send(subCommandTemplates.tabs_list);
    assert.match(left, /0: \(current\) \[Second\]/);
    assert.doesNotMatch(left, /clicked/);
  });
});
