'use strict';
// Drives the real program through WebKitWebDriver for end-to-end tests.
//
//   const { launchApp } = require('./harness');
//   const app = await launchApp();            // fresh folders, launcher shown
//   await app.evaluate(() => document.title);
//   await app.invoke('greet', { name: 'x' }); // { ok: true, value: '...' }
//   await app.stop();                         // ends the session; the program exits
//
// Every launch copies the program into its own temporary folder tree (the
// pages are compiled in, so the copy needs nothing beside it) with its own
// conf/ (script database), LOCALAPPDATA (browser profiles) and
// XDG_DATA_HOME/XDG_CACHE_HOME (web-view data, local storage included).
// Launching again with { root: app.root } reuses that tree: a restart.
// Every wait is bounded.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..');
const PROGRAM = process.env.QV_PROGRAM || path.join(REPO, 'build', 'quorvatellix');
const DRIVER = process.env.QV_WEBDRIVER || '/usr/bin/WebKitWebDriver';
const OUTPUT_DIR = path.join(REPO, 'test-output');
const PAGE_ROOT = 'quorvatellix://app/';
const PROGRAM_NAME = 'quorvatellix';
// The W3C key of an element reference.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, timeoutMs, probe, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The folder tree of one program copy; made once, reused by restarts.
function folderTree(root) {
  const tree = {
    root,
    program: path.join(root, PROGRAM_NAME),
    conf: path.join(root, 'conf'),
    localAppData: path.join(root, 'localappdata'),
    dataHome: path.join(root, 'xdg-data'),
    cacheHome: path.join(root, 'xdg-cache'),
    log: path.join(root, 'program.log'),
  };
  if (!fs.existsSync(tree.program)) fs.copyFileSync(PROGRAM, tree.program);
  for (const dir of [tree.conf, tree.localAppData, tree.dataHome, tree.cacheHome]) fs.mkdirSync(dir, { recursive: true });
  return tree;
}

function processExists(pid) {
  try {
    process.kill(pid, 0);
    return !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z');
  } catch {
    return false;
  }
}

// The running process started from `executable` (each tree has its own copy).
function findProcess(executable) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) === executable) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

// The process and all its descendants (the program's web and network processes).
function processTree(pid) {
  const all = fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).map(Number);
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const p of all) if (parentOf(p) === tree[i]) tree.push(p);
  return tree;
}

class WebDriverError extends Error {}

class App {
  #driver;
  #base;
  #session;

  constructor({ tree, driver, port, session, pid }) {
    this.root = tree.root;
    this.tree = tree;
    this.port = port;
    this.pid = pid;
    this.#driver = driver;
    this.#base = `http://127.0.0.1:${port}`;
    this.#session = session;
  }

  get sessionId() {
    return this.#session;
  }

  // One WebDriver command of this session.
  async command(method, route, body, timeoutMs = 30000) {
    return driverCommand(this.#base, method, `/session/${this.#session}${route}`, body, timeoutMs);
  }

  // Runs `fn` in the current page (a function or its source) with JSON
  // arguments; awaits a returned promise; a page exception rejects.
  async evaluate(fn, ...args) {
    const outcome = await this.settle(fn, ...args);
    if (!outcome.ok) throw new Error(`page script failed: ${outcome.error}`);
    return outcome.value;
  }

  // As evaluate, but reports the outcome: { ok: true, value } or { ok: false, error },
  // where error is what the page threw or rejected with (strings stay strings).
  async settle(fn, ...args) {
    const source = typeof fn === 'function' ? fn.toString() : fn;
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${source}).apply(null, args)).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (error) => done({ ok: false, error: typeof error === 'string' ? error
          : (error && error.message !== undefined ? String(error.message) : String(error)),
          errorType: typeof error }));`;
    return this.command('POST', '/execute/async', { script, args });
  }

  // A backend command called from the page through the bridge.
  async invoke(name, ...args) {
    return this.settle((n, ...rest) => window.__HOST__.core.invoke(n, ...rest), name, ...args);
  }

  async url() {
    return this.command('GET', '/url');
  }

  // Waits until the current page is `pagePath` (relative to the application
  // root, query ignored) and its document has been parsed.
  async waitForPage(pagePath, timeoutMs = 10000) {
    const wanted = `/${pagePath}`;
    return waitFor(`page ${pagePath}`, timeoutMs, async () => {
      const state = await this.evaluate(() => [location.pathname, document.readyState]);
      return state[0] === wanted && state[1] !== 'loading';
    }, 100);
  }

  async navigate(pagePath) {
    await this.command('POST', '/url', { url: PAGE_ROOT + pagePath });
  }

  async find(selector) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return found[ELEMENT];
  }

  async findAll(selector) {
    const found = await this.command('POST', '/elements', { using: 'css selector', value: selector });
    return found.map((element) => element[ELEMENT]);
  }

  async text(selector) {
    return this.command('GET', `/element/${await this.find(selector)}/text`);
  }

  async click(selector) {
    await this.command('POST', `/element/${await this.find(selector)}/click`, {});
  }

  // A left click on the element's centre with modifier keys held
  // ('Control', 'Shift', 'Alt', 'Meta').
  async clickWith(selector, ...modifiers) {
    const keys = { Control: '\uE009', Shift: '\uE008', Alt: '\uE00A', Meta: '\uE03D' };
    const element = await this.find(selector);
    const down = modifiers.map((m) => ({ type: 'keyDown', value: keys[m] }));
    const up = modifiers.map((m) => ({ type: 'keyUp', value: keys[m] }));
    const pause = { type: 'pause', duration: 0 };
    await this.command('POST', '/actions', {
      actions: [
        { type: 'key', id: 'keyboard', actions: [...down, pause, pause, pause, ...up] },
        {
          type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
          actions: [
            ...down.map(() => pause),
            { type: 'pointerMove', origin: { [ELEMENT]: element }, x: 0, y: 0, duration: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
            ...up.map(() => pause),
          ],
        },
      ],
    });
    await this.command('DELETE', '/actions');
  }

  async type(selector, text) {
    await this.command('POST', `/element/${await this.find(selector)}/value`, { text });
  }

  async windowHandles() {
    return this.command('GET', '/window/handles');
  }

  async currentWindow() {
    return this.command('GET', '/window');
  }

  async switchToWindow(handle) {
    await this.command('POST', '/window', { handle });
  }

  // Saves a screenshot of the current window as test-output/<name>.png; returns its path.
  async screenshot(name) {
    let taken = false;
    const shot = this.command('GET', '/screenshot').finally(() => { taken = true; });
    // The driver waits for the view's next frame, and with software drawing an
    // idle page draws none: repaint a speck of the page until the shot is in.
    while (!taken) {
      await Promise.race([shot.catch(() => {}), sleep(150)]);
      if (!taken) await this.evaluate(nudgeRepaint).catch(() => {});
    }
    const png = Buffer.from(await shot, 'base64');
    await this.evaluate(() => document.getElementById('__qv_repaint__')?.remove()).catch(() => {});
    fs.mkdirSync(OUTPUT_DIR, { recursive: true });
    const file = path.join(OUTPUT_DIR, `${name}.png`);
    fs.writeFileSync(file, png);
    return file;
  }

  // What the program wrote to its standard output and error so far.
  log() {
    return fs.existsSync(this.tree.log) ? fs.readFileSync(this.tree.log, 'utf8') : '';
  }

  // Ends the session, which closes every window: the program must then exit.
  // Resolves once it is gone; rejects when it outlives `timeoutMs` (it is
  // killed then).
  async stop(timeoutMs = 15000) {
    const tree = processTree(this.pid);
    try {
      await this.command('DELETE', '', undefined, timeoutMs);
      await waitFor('the program to exit', timeoutMs, () => !processExists(this.pid));
      // Its web processes follow on their own; they may still be writing their data.
      await waitFor('the web processes to exit', 5000, () => tree.every((pid) => !processExists(pid)));
    } catch (error) {
      this.kill(tree);
      throw error;
    }
    await stopDriver(this.#driver);
  }

  // Ends everything at once, without asking; for clean-up after a failure.
  kill(tree = processTree(this.pid)) {
    for (const pid of tree) if (processExists(pid)) process.kill(pid, 'SIGKILL');
    if (this.#driver.exitCode === null) this.#driver.kill('SIGKILL');
  }

  // Removes the folder tree (after stop or kill).
  remove() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

function nudgeRepaint() {
  let speck = document.getElementById('__qv_repaint__');
  if (!speck) {
    speck = document.createElement('div');
    speck.id = '__qv_repaint__';
    speck.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01';
    document.documentElement.appendChild(speck);
  }
  speck.style.background = speck.style.background === 'black' ? 'white' : 'black';
}

async function driverCommand(base, method, route, body, timeoutMs) {
  const response = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const reply = await response.json();
  if (!response.ok) {
    const value = reply.value || {};
    throw new WebDriverError(`${method} ${route}: ${value.error}: ${value.message}`);
  }
  return reply.value;
}

async function stopDriver(driver) {
  if (driver.exitCode !== null || driver.signalCode !== null) return;
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  driver.kill('SIGTERM');
  await Promise.race([exited, sleep(3000)]);
  if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGKILL');
}

// Starts WebKitWebDriver, which starts the program with --automation.
// Options: root (reuse a tree), env (extra environment for the program),
// page (wait for this page first; default 'index.html'; null: no wait),
// timeoutMs (start-up bound).
async function launchApp({ root, env = {}, page = 'index.html', timeoutMs = 30000 } = {}) {
  if (!fs.existsSync(PROGRAM)) throw new Error(`no program at ${PROGRAM}: build it first`);
  const tree = folderTree(root || fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-')));
  const port = await freePort();
  const log = fs.openSync(tree.log, 'a');
  const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    cwd: tree.root,
    env: {
      ...process.env,
      LOCALAPPDATA: tree.localAppData,
      XDG_DATA_HOME: tree.dataHome,
      XDG_CACHE_HOME: tree.cacheHome,
      ...env,
    },
    stdio: ['ignore', log, log],
  });
  fs.closeSync(log);
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor('WebKitWebDriver', 10000, async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
      return (await driverCommand(base, 'GET', '/status', undefined, 1000)).ready;
    });
    const created = await driverCommand(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: tree.program, args: ['--automation'] } },
      },
    }, timeoutMs);
    const pid = await waitFor('the program process', 5000, () => findProcess(tree.program));
    const app = new App({ tree, driver, port, session: created.sessionId, pid });
    if (page) await app.waitForPage(page, timeoutMs);
    return app;
  } catch (error) {
    const pid = findProcess(tree.program);
    if (pid) process.kill(pid, 'SIGKILL');
    driver.kill('SIGKILL');
    throw new Error(`${error.message}\nprogram log:\n${fs.existsSync(tree.log) ? fs.readFileSync(tree.log, 'utf8') : ''}`);
  }
}

// One program for all the tests of a suite: launched before them, stopped and
// removed after them. The returned object stands for the program once launched.
function appForSuite(options) {
  const { before, after } = require('node:test');
  let app = null;
  before(async () => { app = await launchApp(options); });
  after(async () => {
    if (!app) return;
    await app.stop().finally(() => app.remove());
  });
  return new Proxy({}, {
    get(_, name) {
      const value = app[name];
      return typeof value === 'function' ? value.bind(app) : value;
    },
  });
}

module.exports = { launchApp, appForSuite, App, PAGE_ROOT, OUTPUT_DIR, REPO, waitFor, sleep, processExists, processTree };
