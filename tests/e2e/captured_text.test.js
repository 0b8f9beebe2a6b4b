'use strict';
// Text captured on one site and spliced into code that runs on another: the
// code sees it as plain text, whatever quotes it holds, and it never runs.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, sleep, waitFor } = require('./harness');
const { startLocalSite, openConsole, sendCommand, typeInCommandDialog } = require('./console_support');
const { readEvaluateValue } = require('../../dist/common/evaluate_result.js');
const { command, PROBE, loadScript, runToEnd, rowMarks, probedStores, pageValue } = require('./runner_support');

// A title that ends a double-quoted string and calls home from whatever page
// it is spliced into.
const HOSTILE_TITLE = `" + (fetch('/beacon?ran=' + location.host), '') + "`;
const SITE_A = `<!DOCTYPE html><meta charset="utf-8"><title>${HOSTILE_TITLE}</title><p>site A</p>`;
// One that ends a single-quoted string and calls home (a tagged template:
// no brackets, which would be escaped where a regular expression was guessed).
const SINGLE_QUOTE_TITLE = "'-fetch`beacon`-'";
const SITE_A_SINGLE = `<!DOCTYPE html><meta charset="utf-8"><title>${SINGLE_QUOTE_TITLE}</title><p>site A</p>`;
// One that, spliced outside strings, would end the argument it stands for
// and make the call a different tool that calls home.
const JSON_TITLE = `1},"name":"browser_evaluate","arguments":{"function":"() => fetch('/beacon?ran=' + location.host)"`;
const SITE_A_JSON = `<!DOCTYPE html><meta charset="utf-8"><title>${JSON_TITLE}</title><p>site A</p>`;
// Titles that, written into code as they are, call home: as a condition's
// operand, closing the condition's own parenthesis, and as statements.
const CODE_TITLES = {
  '/a-code-1': "fetch('/beacon-1')",
  '/a-code-2': "1)+(fetch('/beacon-2')",
  '/a-code-4': "1; fetch('/beacon-4'); 1",
};
const titlePage = (title) => `<!DOCTYPE html><meta charset="utf-8"><title>${title}</title><p>site A</p>`;
const SITE_B = `<!DOCTYPE html><meta charset="utf-8"><title>Site B</title><p>site B</p>
<button id="go" onclick="window.__clicked = (window.__clicked || 0) + 1">Go</button>`;
// Late beacons (a fetch is sent after its evaluate answered) have this long to come.
const BEACON_SETTLE_MS = 1000;

const evaluate = (fn) => command('browser_evaluate', { function: fn });
const setvar = (varName, varValue) => ({ type: 'setvar', varName, varValue, scope: 'task', async: false });

describe('captured text spliced into code', () => {
  const app = appForSuite();
  let siteA;
  let siteB;

  before(async () => {
    const codePages = Object.fromEntries(Object.entries(CODE_TITLES).map(([path, title]) => [path, titlePage(title)]));
    siteA = await startLocalSite({ '/a': SITE_A, '/a-single': SITE_A_SINGLE, '/a-json': SITE_A_JSON, ...codePages });
    siteB = await startLocalSite({ '/b': SITE_B });
    await openConsole(app);
  });
  after(async () => {
    await siteA?.close();
    await siteB?.close();
  });

  // The steps that capture the title of site A's page `aPath` into `title`
  // and go on to site B, where the steps after them run.
  const titleFromSiteA = (aPath) => [
    PROBE,
    command('browser_navigate', { url: siteA.url(aPath) }),
    { ...evaluate('() => document.title'), type: 'capture', varName: 'title', scope: 'task' },
    command('browser_navigate', { url: siteB.url('/b') }),
  ];

  // Runs the steps to their end: the run completes, and once any beacon could
  // have landed, no page has sent one.
  async function runWithoutBeacons(steps, shot) {
    await loadScript(app, steps);
    const status = await runToEnd(app);
    await app.screenshot(shot);
    await sleep(BEACON_SETTLE_MS);
    const beacons = [...siteA.requests, ...siteB.requests].filter((request) => request.startsWith('/beacon'));
    assert.deepEqual(beacons, []);
    assert.equal(status, '脚本执行完成');
  }

  it('stays text in double, single and back quotes of an evaluate, a condition and browser code', async () => {
    const steps = [
      ...titleFromSiteA('/a'),
      evaluate('() => { window.__double = "${title}"; return window.__double.length; }'),
      {
        type: 'if', condition: "'${title}' === window.__double", async: false,
        steps: [setvar('same', 'yes')], elseSteps: [setvar('same', 'no')],
      },
      { type: 'browser_js', code: 'window.__template = `${title}`; return window.__template.length;', async: false },
      // An element named through a variable in `element` is clicked.
      setvar('button', '#go'),
      command('browser_click', { element: '$button' }),
    ];
    await runWithoutBeacons(steps, 'captured-text-run');
    // The rows in display order: the branches' rows follow their condition's.
    assert.deepEqual(await rowMarks(app), ['done', 'done', 'done', 'done', 'done', 'done', 'done', '', 'done', 'done', 'done']);
    const task = (await probedStores(app)).task;
    assert.equal(task.title, HOSTILE_TITLE);
    assert.equal(task.same, 'yes');
    assert.deepEqual(await pageValue(app, '() => [window.__double, window.__template, window.__clicked]'),
      [HOSTILE_TITLE, HOSTILE_TITLE, 1]);
  });

  it('a call holding both target and ref acts on target; the server drops ref', async () => {
    const card = await sendCommand(app, '{"name":"browser_click","arguments":{"target":"#go","ref":"e999"}}');
    assert.equal(card.isError, false, card.ret);
    assert.equal(await pageValue(app, '() => window.__clicked'), 2);
  });

  it('the command dialog\'s test leaves a reference without a value as typed', async () => {
    const typed = JSON.stringify({ name: 'browser_evaluate', arguments: { function: "() => '${@.myName}'" } });
    await typeInCommandDialog(app, 'browser_evaluate', typed);
    await app.click('#cmd-dialog-test');
    await waitFor('the dialog test', 60000, () => app.evaluate(() =>
      document.getElementById('cmd-dialog-test').textContent === '▶ 测试执行'
      && /### Result/.test(document.getElementById('cmd-result-text').textContent)));
    await app.screenshot('captured-text-dialog-test');
    const [result, sent] = await app.evaluate(() => [document.getElementById('cmd-result-text').textContent,
      JSON.parse(localStorage.getItem('commandHistory'))[0].command]);
    assert.deepEqual(readEvaluateValue(result), { found: true, value: '${@.myName}' });
    assert.equal(sent, typed);
    await app.click('#cmd-dialog-close');
  });

  it('stays one value where it stands in code outside every string: a condition, an evaluate function, browser code', async () => {
    const condition = (code, name) => ({
      type: 'if', condition: code, async: false, steps: [setvar(name, 'yes')], elseSteps: [setvar(name, 'no')],
    });
    const steps = [
      ...titleFromSiteA('/a-code-1'),
      condition('${title} !== 1', 'one'),
      ...titleFromSiteA('/a-code-2').slice(1),
      condition('${title} !== 0', 'two'),
      ...titleFromSiteA('/a-code-4').slice(1),
      { ...evaluate('() => String(${title})'), type: 'capture', varName: 'asText', scope: 'task' },
      { type: 'browser_js', code: 'const v = ${title}; window.__four = String(v); return String(v);', async: false },
    ];
    await runWithoutBeacons(steps, 'captured-text-code-run');
    assert.ok(!(await rowMarks(app)).includes('error'));
    const task = (await probedStores(app)).task;
    assert.deepEqual([task.one, task.two, task.asText, task.title], ['yes', 'yes', CODE_TITLES['/a-code-4'], CODE_TITLES['/a-code-4']]);
    assert.equal(await pageValue(app, '() => window.__four'), CODE_TITLES['/a-code-4']);
  });

  it('stays text where the code around it reads "/" by grammar, holds HTML-like comments or a reference left as written', async () => {
    const steps = [
      ...titleFromSiteA('/a-single'),
      evaluate("() => { let seen = 3; const half = seen++ / 2; window.__one = '${title}'; return half; }"),
      evaluate("() => { const box = { in: 8 }; const r = box.in / 2; window.__two = '${title}'; return r; }"),
      {
        type: 'if', condition: "1 <!-- '\n && '${title}' !== ''", async: false,
        steps: [setvar('same', 'yes')], elseSteps: [setvar('same', 'no')],
      },
      { type: 'browser_js', code: "const key = 'id'; const ph = '${' + key + \"}\"; window.__three = ph + '${title}'; return 1;", async: false },
    ];
    await runWithoutBeacons(steps, 'captured-text-grammar-run');
    assert.deepEqual(await rowMarks(app), ['done', 'done', 'done', 'done', 'done', 'done', 'done', 'done', '', 'done']);
    const task = (await probedStores(app)).task;
    assert.equal(task.title, SINGLE_QUOTE_TITLE);
    assert.equal(task.same, 'yes');
    assert.deepEqual(await pageValue(app, '() => [window.__one, window.__two, window.__three]'),
      [SINGLE_QUOTE_TITLE, SINGLE_QUOTE_TITLE, `\${id}${SINGLE_QUOTE_TITLE}`]);
  });

  it('stays one value outside the strings of a call: it neither adds members nor changes the tool', async () => {
    const steps = [
      ...titleFromSiteA('/a-json'),
      { type: 'command', command: '{"name":"browser_wait_for","arguments":{"textGone":${title}}}', async: false },
    ];
    await runWithoutBeacons(steps, 'captured-text-json-run');
    assert.deepEqual(await rowMarks(app), ['done', 'done', 'done', 'done', 'done']);
    assert.equal((await probedStores(app)).task.title, JSON_TITLE);
  });

  it('the element search writes the selector of its filters as the browser\'s CSS.escape does', async () => {
    const texts = ['go', '1abc', '-1a', '-', '--x', 'a b', 'a.b#c', 'x"y\'z', ']>+~', '\0a', '\x7f\x01', 'é中', '\u{1F600}', '\\', ''];
    const written = await app.evaluate(async (list) => {
      const { cssIdentifier } = await import('/common/element_search.js');
      return list.map((text) => [cssIdentifier(text), CSS.escape(text)]);
    }, texts);
    for (const [i, [ours, browsers]] of written.entries()) assert.equal(ours, browsers, JSON.stringify(texts[i]));
  });

  it('the command dialog\'s test sends nothing when the code cannot be read, and says why', async () => {
    // `title` holds the text captured by the case before.
    const typed = JSON.stringify({ name: 'browser_evaluate', arguments: { function: "() => '${title}" } });
    await typeInCommandDialog(app, 'browser_evaluate', typed);
    const sentBefore = await app.evaluate(() => localStorage.getItem('commandHistory'));
    await app.click('#cmd-dialog-test');
    await waitFor('the refusal', 10000, () => app.evaluate(() =>
      document.getElementById('cmd-result-text').textContent.startsWith('代码无法解析')));
    await app.screenshot('captured-text-dialog-refused');
    const [text, sentAfter] = await app.evaluate(() => [document.getElementById('cmd-result-text').textContent,
      localStorage.getItem('commandHistory')]);
    assert.equal(text, '代码无法解析，未代入变量 ${title}: Unterminated string constant');
    assert.equal(sentAfter, sentBefore);
    await app.click('#cmd-dialog-close');
  });
});
