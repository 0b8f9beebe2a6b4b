'use strict';
// A page of another origin put into a program page cannot take the window
// anywhere: were it to send the window to our console page, that page would
// have no foreign frame above it, get the bridge and start the main server;
// were it to send the window away from the user's console, that page's stop
// would end the user's server. Program pages keep foreign pages out of their
// frames, so the window stays where it is and no server starts or stops.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { appForSuite, processExists, sleep } = require('./harness');
const {
  fakeMcpServer, startLocalSite, openConsole, waitForServerRunning, CONSOLE_PAGE,
} = require('./console_support');

const OUR_CONSOLE = 'quorvatellix://app/agent/index.html?from=foreign';

// Foreign pages that try to send the whole window to our console page,
// without any user gesture.
const LEAPS = {
  '/top-location': `<!DOCTYPE html><meta charset="utf-8"><title>leap</title>
<script>top.location = ${JSON.stringify(OUR_CONSOLE)};</script>`,
  '/top-link': `<!DOCTYPE html><meta charset="utf-8"><title>leap</title>
<a id="leap" target="_top" href="${OUR_CONSOLE}">console</a>
<script>document.getElementById('leap').click();</script>`,
};

// Past the console page's automatic start, which runs a second after loading.
const AUTOMATIC_START_MS = 3000;

describe('foreign frame sending the window to our page', () => {
  const fake = fakeMcpServer({});
  const app = appForSuite({ env: fake.env });
  let site;

  before(async () => { site = await startLocalSite(LEAPS); });
  after(() => { fake.remove(); return site?.close(); });

  const serverStatus = async () => (await app.invoke('mcp_server_status')).value;

  // Each leap, from each element that can hold a page.
  const cases = Object.keys(LEAPS).flatMap((path) => [
    { name: `iframe${path.replace('/', '-')}`, path, tag: 'iframe', address: 'src' },
    { name: `object${path.replace('/', '-')}`, path, tag: 'object', address: 'data' },
  ]);

  // Puts a foreign page into the current program page and gives it the time
  // to act and our page the time to start a server, should it get there.
  const frameForeignPage = async ({ path, tag, address }) => {
    await app.evaluate((url, tagName, attribute) => {
      const frame = document.createElement(tagName);
      frame.id = 'foreign-frame';
      frame.setAttribute('type', 'text/html');
      frame.setAttribute(attribute, url);
      frame.style.cssText = 'position:fixed;left:20px;top:20px;width:600px;height:300px;z-index:99999;background:#fff';
      document.body.appendChild(frame);
    }, site.url(path), tag, address);
    await sleep(AUTOMATIC_START_MS);
  };

  // Where the window is and whether its page still holds the foreign frame.
  const windowView = () => app.evaluate(() => ({
    address: location.href,
    frame: !!document.getElementById('foreign-frame'),
  }));

  it('keeps the launcher where it is and starts no server', async () => {
    for (const one of cases) {
      await app.navigate('index.html');
      await app.waitForPage('index.html');
      await frameForeignPage(one);
      await app.screenshot(`bridge-top-navigation-launcher-${one.name}`);
      assert.deepEqual(await windowView(), { address: 'quorvatellix://app/index.html', frame: true }, one.name);
      assert.deepEqual(fake.processes(), [], one.name);
      assert.equal(await serverStatus(), 'stopped', one.name);
    }
    assert.deepEqual(site.requests, [], 'no foreign page loaded into a program page');
  });

  it("keeps the user's console and its server", async () => {
    await openConsole(app);
    const [server] = fake.processes();
    for (const one of cases) {
      await frameForeignPage(one);
      await app.screenshot(`bridge-top-navigation-console-${one.name}`);
      assert.deepEqual(await windowView(), { address: `quorvatellix://app/${CONSOLE_PAGE}`, frame: true }, one.name);
      await app.evaluate(() => document.getElementById('foreign-frame').remove());
    }
    assert.equal(await serverStatus(), 'running');
    await waitForServerRunning(app, 1000);
    assert.deepEqual(fake.processes(), [server]);
    assert.ok(processExists(server), 'the server the user started still runs');
  });
});
