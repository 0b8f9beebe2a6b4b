'use strict';
// Drives the real program through WebKitWebDriver for end-to-end tests. The
// WebDriver protocol is selenium-webdriver's; this file adds launching,
// restarting and stopping the program, page helpers and screenshots.
//
//   const { launchApp } = require('./harness');
//   const app = await launchApp();            // fresh folders, launcher shown
//   await app.evaluate(() => document.title);
//   await app.invoke('greet', { name: 'x' }); // { ok: true, value: '...' }
//   await app.drag('#from', '#to');           // a real pointer drag
//   await app.acceptDialog('text');           // answers a prompt (or confirm/alert)
//   await app.stop();                         // ends the session; the program exits
// app.driver is the selenium WebDriver session for anything else.
//
// Every launch copies the program into its own temporary folder tree (the
// pages are compiled in, so the copy needs nothing beside it) with its own
// conf/ (script database), LOCALAPPDATA (browser profiles) and
// XDG_DATA_HOME/XDG_CACHE_HOME (web-view data, local storage included), and
// runs on a private Xvfb screen (app.display).
// Launching again with { root: app.root } reuses that tree: a restart.
// Every wait is bounded.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { By, Origin, WebDriver } = require('selenium-webdriver');
const { Executor, HttpClient } = require('selenium-webdriver/http');
const { Command } = require('selenium-webdriver/lib/command');

const REPO = path.resolve(__dirname, '..', '..');
const PROGRAM = process.env.QV_PROGRAM || path.join(REPO, 'build', 'quorvatellix');
const DRIVER = process.env.QV_WEBDRIVER || '/usr/bin/WebKitWebDriver';
const OUTPUT_DIR = path.join(REPO, 'test-output');
const PAGE_ROOT = 'quorvatellix://app/';
const PROGRAM_NAME = 'quorvatellix';
// The web process extension the program loads from beside itself.
const EXTENSIONS_FOLDER = 'web-extensions';
const MODIFIER_KEYS = { Control: '\uE009', Shift: '\uE008', Alt: '\uE00A', Meta: '\uE03D' };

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
  const extensions = path.join(path.dirname(PROGRAM), EXTENSIONS_FOLDER);
  const treeExtensions = path.join(root, EXTENSIONS_FOLDER);
  if (fs.existsSync(extensions) && !fs.existsSync(treeExtensions)) fs.cpSync(extensions, treeExtensions, { recursive: true });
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

// Bounds a WebDriver call: a session that stops answering fails the test
// instead of hanging it.
function bounded(promise, timeoutMs, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${timeoutMs} ms`)), timeoutMs);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

class App {
  #driver;
  #session;
  #sessionId;
  #executor;

  #screen;

  constructor({ tree, driver, screen, port, session, sessionId, pid }) {
    this.root = tree.root;
    this.tree = tree;
    this.port = port;
    this.pid = pid;
    this.display = screen.display;
    this.#driver = driver;
    this.#screen = screen;
    this.#session = session;
    this.#sessionId = sessionId;
    this.#executor = session.getExecutor();
  }

  get sessionId() {
    return this.#sessionId;
  }

  // The selenium WebDriver of this session.
  get driver() {
    return this.#session;
  }

  // One raw WebDriver command of this session, by its route (for what the
  // helpers below do not cover).
  async command(method, route, body, timeoutMs = 30000) {
    const name = `${method} ${route}`;
    this.#executor.defineCommand(name, method, `/session/:sessionId${route}`);
    const command = new Command(name);
    if (body !== undefined && method !== 'GET') command.setParameters(body);
    return bounded(this.#session.execute(command), timeoutMs, name);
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
    return bounded(this.#session.executeAsyncScript(script, ...args), 30000, 'page script');
  }

  // A backend command called from the page through the bridge.
  async invoke(name, ...args) {
    return this.settle((n, ...rest) => window.__HOST__.core.invoke(n, ...rest), name, ...args);
  }

  async url() {
    return this.#session.getCurrentUrl();
  }

  // Waits until the current page is `pagePath` (relative to the application
  // root, query ignored) and has loaded: its modules have run and its
  // DOMContentLoaded handlers have wired its controls (a click while the
  // document is merely parsed can go unheard on a busy machine).
  async waitForPage(pagePath, timeoutMs = 10000) {
    const wanted = `/${pagePath}`;
    return waitFor(`page ${pagePath}`, timeoutMs, async () => {
      const state = await this.evaluate(() => [location.pathname, document.readyState]);
      return state[0] === wanted && state[1] === 'complete';
    }, 100);
  }

  async navigate(pagePath) {
    await this.#session.get(PAGE_ROOT + pagePath);
  }

  // The selenium element for a CSS selector (the first match).
  async element(selector) {
    return this.#session.findElement(By.css(selector));
  }

  // The WebDriver id of the first element matching a CSS selector.
  async find(selector) {
    return (await this.element(selector)).getId();
  }

  async findAll(selector) {
    const found = await this.#session.findElements(By.css(selector));
    return Promise.all(found.map((element) => element.getId()));
  }

  async text(selector) {
    return (await this.element(selector)).getText();
  }

  async click(selector) {
    await (await this.element(selector)).click();
  }

  // A left click on the element's centre with modifier keys held
  // ('Control', 'Shift', 'Alt', 'Meta').
  async clickWith(selector, ...modifiers) {
    const element = await this.element(selector);
    const keys = modifiers.map((m) => MODIFIER_KEYS[m]);
    let actions = this.#session.actions();
    for (const key of keys) actions = actions.keyDown(key);
    actions = actions.move({ origin: element }).press().release();
    for (const key of keys) actions = actions.keyUp(key);
    await actions.perform();
    await this.#session.actions().clear();
  }

  async type(selector, text) {
    await (await this.element(selector)).sendKeys(text);
  }

  // Moves the real pointer onto an element (its centre plus an offset), or to
  // viewport coordinates when given { x, y } instead of a selector; over
  // `duration` ms (0: in one jump, crossing nothing on the way).
  async hover(where, { x = 0, y = 0, duration = 100 } = {}) {
    await this.#session.actions().move({ ...(await this.#pointAt(where, x, y)), duration }).perform();
  }

  // A real pointer drag with the main button: press on `from`, move to `to`
  // in `steps` moves of `stepMs` each, release. Each end is a selector (its
  // centre) or viewport coordinates { x, y }.
  async drag(from, to, { steps = 5, stepMs = 20 } = {}) {
    const start = await this.#viewportPoint(from);
    const end = await this.#viewportPoint(to);
    let actions = this.#session.actions().move({ x: start.x, y: start.y }).press();
    for (let i = 1; i <= steps; i++) {
      actions = actions.move({
        x: Math.round(start.x + ((end.x - start.x) * i) / steps),
        y: Math.round(start.y + ((end.y - start.y) * i) / steps),
        duration: stepMs,
      });
    }
    await actions.release().perform();
  }

  // Presses the main button where the pointer is, or releases it.
  async pointerDown() {
    await this.#session.actions().press().perform();
  }

  async pointerUp() {
    await this.#session.actions().release().perform();
  }

  async #pointAt(where, x, y) {
    if (typeof where === 'string') return { origin: await this.element(where), x, y };
    return { origin: Origin.VIEWPORT, x: Math.round(where.x + x), y: Math.round(where.y + y) };
  }

  async #viewportPoint(where) {
    if (typeof where !== 'string') return { x: Math.round(where.x), y: Math.round(where.y) };
    const rect = await this.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, where);
    return { x: Math.round(rect.x), y: Math.round(rect.y) };
  }

  // The text of the open alert, confirm or prompt; waits for one to open.
  async dialogText(timeoutMs = 5000) {
    return (await this.#dialog(timeoutMs)).getText();
  }

  // Accepts the open dialog, typing `text` first into a prompt.
  async acceptDialog(text, timeoutMs = 5000) {
    const dialog = await this.#dialog(timeoutMs);
    if (text !== undefined) await dialog.sendKeys(text);
    await dialog.accept();
  }

  async dismissDialog(timeoutMs = 5000) {
    await (await this.#dialog(timeoutMs)).dismiss();
  }

  async #dialog(timeoutMs) {
    return waitFor('a page dialog', timeoutMs, () => this.#session.switchTo().alert());
  }

  // Runs the next commands in a frame of the current page (a selector of the
  // frame element, or its index), or back in the top page with null.
  async switchToFrame(frame) {
    const target = typeof frame === 'string' ? await this.element(frame) : frame;
    await this.#session.switchTo().frame(target);
  }

  async switchToParentFrame() {
    await this.#session.switchTo().parentFrame();
  }

  async windowHandles() {
    return this.#session.getAllWindowHandles();
  }

  async currentWindow() {
    return this.#session.getWindowHandle();
  }

  async switchToWindow(handle) {
    await this.#session.switchTo().window(handle);
  }

  // The handle of a window that is not among `known` once one opens.
  async waitForNewWindow(known, timeoutMs = 20000) {
    return waitFor('a new window', timeoutMs, async () => (await this.windowHandles()).find((h) => !known.includes(h)));
  }

  // Closes the current window; commands then need a switch to another one.
  async closeWindow() {
    await this.#session.close();
  }

  // The current window's { x, y, width, height }.
  async windowRect() {
    return this.#session.manage().window().getRect();
  }

  // Saves a screenshot of the current window as test-output/<name>.png; returns its path.
  async screenshot(name) {
    let taken = false;
    const shot = this.#session.takeScreenshot().finally(() => { taken = true; });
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
      await bounded(this.#session.quit(), timeoutMs, 'ending the session');
      await waitFor('the program to exit', timeoutMs, () => !processExists(this.pid));
      // Its web processes follow on their own; they may still be writing their data.
      await waitFor('the web processes to exit', 5000, () => tree.every((pid) => !processExists(pid)));
    } catch (error) {
      this.kill(tree);
      throw error;
    }
    await stopDriver(this.#driver);
    await stopScreen(this.#screen);
  }

  // Ends everything at once, without asking; for clean-up after a failure.
  kill(tree = processTree(this.pid)) {
    for (const pid of tree) if (processExists(pid)) process.kill(pid, 'SIGKILL');
    if (this.#driver.exitCode === null) this.#driver.kill('SIGKILL');
    this.#screen.process.kill('SIGKILL');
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

async function stopDriver(driver) {
  if (driver.exitCode !== null || driver.signalCode !== null) return;
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  driver.kill('SIGTERM');
  await Promise.race([exited, sleep(3000)]);
  if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGKILL');
}

// Each launch gets an X screen of its own: programs running side by side
// never share a pointer, so one test's window opening under the pointer
// cannot send enter and leave events into another test's page.
async function startScreen() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let told = '';
    xvfb.stdio[3].on('data', (chunk) => {
      told += chunk;
      if (told.includes('\n')) resolve(told.trim());
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    setTimeout(() => reject(new Error('Xvfb gave no display within 10 s')), 10000).unref();
  }).catch((error) => {
    xvfb.kill('SIGKILL');
    throw error;
  });
  return { process: xvfb, display: `:${number}` };
}

async function stopScreen(screen) {
  if (screen.process.exitCode !== null || screen.process.signalCode !== null) return;
  const exited = new Promise((resolve) => screen.process.once('exit', resolve));
  screen.process.kill('SIGTERM');
  await Promise.race([exited, sleep(3000)]);
  if (screen.process.exitCode === null && screen.process.signalCode === null) screen.process.kill('SIGKILL');
}

// Starts WebKitWebDriver, which starts the program with --automation.
// Options: root (reuse a tree), env (extra environment for the program),
// page (wait for this page first; default 'index.html'; null: no wait),
// timeoutMs (start-up bound).
async function launchApp({ root, env = {}, page = 'index.html', timeoutMs = 30000 } = {}) {
  if (!fs.existsSync(PROGRAM)) throw new Error(`no program at ${PROGRAM}: build it first`);
  const tree = folderTree(root || fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-')));
  const port = await freePort();
  const screen = await startScreen();
  const log = fs.openSync(tree.log, 'a');
  const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    cwd: tree.root,
    env: {
      ...process.env,
      DISPLAY: screen.display,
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
      const status = await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) });
      return (await status.json()).value.ready;
    });
    const session = WebDriver.createSession(new Executor(new HttpClient(base)), {
      'webkitgtk:browserOptions': { binary: tree.program, args: ['--automation'] },
    });
    const sessionId = (await bounded(session.getSession(), timeoutMs, 'starting the session')).getId();
    const pid = await waitFor('the program process', 5000, () => findProcess(tree.program));
    const app = new App({ tree, driver, screen, port, session, sessionId, pid });
    if (page) await app.waitForPage(page, timeoutMs);
    return app;
  } catch (error) {
    const pid = findProcess(tree.program);
    if (pid) process.kill(pid, 'SIGKILL');
    driver.kill('SIGKILL');
    screen.process.kill('SIGKILL');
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

module.exports = {
  launchApp, appForSuite, App, PROGRAM, PAGE_ROOT, OUTPUT_DIR, REPO, waitFor, sleep, processExists, processTree,
};
