'use strict';
// Runs scripts and trials of the runner core against scripted tool replies,
// with sinks that record what a page would show. Pauses are recorded, not
// slept.

const { runScript, createRunControl } = require('../../dist/common/script_runner.js');
const { runStepTrial } = require('../../dist/common/step_trials.js');
const { createCodeRunner } = require('../../dist/common/page_code.js');

// A browser_evaluate reply as the pinned server writes it: the value's JSON,
// then the echoed code (which may hold anything).
function evaluateReply(valueJson, code = '() => 1') {
  const text = `### Result\n${valueJson}\n### Ran Playwright code\n\`\`\`js\nawait page.evaluate(${JSON.stringify(code)});\n\`\`\``;
  return JSON.stringify({ content: [{ type: 'text', text }] }, null, 2);
}

function errorReply(message) {
  return JSON.stringify({ content: [{ type: 'text', text: `### Error\n${message}` }], isError: true }, null, 2);
}

function textReply(text) {
  return JSON.stringify({ content: [{ type: 'text', text }] }, null, 2);
}

// callTool over `respond(name, args, text)`, which returns a result text or a
// promise of one, or throws / rejects with the error text. Every call is
// recorded in `calls` as { name, args, text }.
function scriptedTools(respond) {
  const calls = [];
  const callTool = async (text) => {
    let call;
    try {
      call = JSON.parse(text);
    } catch {
      call = { name: undefined, arguments: undefined };
    }
    calls.push({ name: call.name, args: call.arguments, text });
    return respond(call.name, call.arguments ?? {}, text);
  };
  return { calls, callTool };
}

function newStores(init = {}) {
  return { task: { ...init.task }, local: { ...init.local }, global: { ...init.global } };
}

// A clock whose time moves only when told: `advance(ms)` fires the timers
// due meanwhile, in order, letting the page's promises settle after each.
// `delays` records every timer's delay.
function fakeClock() {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const delays = [];
  const settle = () => new Promise((resolve) => setTimeout(() => setImmediate(resolve), 0));
  const firstDue = (end) => [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
  return {
    delays,
    now: () => now,
    setTimeout(fn, ms) {
      delays.push(ms);
      timers.set(nextId, { at: now + Math.max(0, ms), fn });
      return nextId++;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    pending: () => timers.size,
    async advance(ms) {
      await settle();
      const end = now + ms;
      for (let due = firstDue(end); due; due = firstDue(end)) {
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
        await settle();
      }
      now = end;
      await settle();
    },
  };
}

// Runs `steps` to the end. Options: respond, stores, random, options (run
// options), control, sleep, clock (pauses then run on it, unrecorded),
// runCode. Resolves with what the run wrote.
async function runSteps(steps, opts = {}) {
  const stores = opts.stores ?? newStores();
  const { calls, callTool } = scriptedTools(opts.respond ?? (() => textReply('ok')));
  const log = { statuses: [], outputs: [], history: [], snapshots: [], pauses: [], renders: 0, afterEnd: [] };
  let ended = false;
  const note = (what) => (...args) => {
    if (ended) log.afterEnd.push([what, ...args]);
  };
  const control = opts.control ?? createRunControl();
  const outcome = await runScript({
    steps: () => steps,
    stores,
    callTool,
    control,
    random: opts.random ?? (() => 0),
    clock: opts.clock,
    sleep: opts.clock ? undefined : opts.sleep ?? (async (ms) => { log.pauses.push(ms); }),
    runCode: opts.runCode ?? createCodeRunner({}),
    options: opts.options,
    sinks: {
      status: (text) => { note('status')(text); log.statuses.push(text); },
      output: (send, ret, isError) => { note('output')(send); log.outputs.push({ send, ret, isError }); },
      render: () => { note('render')(); log.renders++; },
      history: (text) => log.history.push(text),
      snapshot: (text) => log.snapshots.push(text),
      debug: () => {},
    },
  });
  ended = true;
  return { outcome, stores, calls, ...log, marks: marksOf(steps) };
}

// The marks of a script, nested lists as arrays after their step.
function marksOf(steps) {
  return steps.map((step) => {
    const nested = ['steps', 'elseSteps'].filter((word) => Array.isArray(step[word])).map((word) => marksOf(step[word]));
    return nested.length ? [step.status ?? '', ...nested] : step.status ?? '';
  });
}

// Tries one step. Options: respond, stores, random, storeCopies, runCode,
// dismissed (whether the trial's dialog has closed).
async function trialStep(step, opts = {}) {
  const stores = opts.stores ?? newStores();
  const { calls, callTool } = scriptedTools(opts.respond ?? (() => textReply('ok')));
  const progress = [];
  const pauses = [];
  const result = await runStepTrial(step, {
    stores,
    callTool,
    random: opts.random ?? (() => 0),
    sleep: opts.sleep ?? (async (ms) => { pauses.push(ms); }),
    runCode: opts.runCode ?? createCodeRunner({}),
    onProgress: (text) => progress.push(text),
    storeCopies: opts.storeCopies,
    dismissed: opts.dismissed,
  });
  return { ...result, stores, calls, progress, pauses };
}

module.exports = { evaluateReply, errorReply, textReply, scriptedTools, newStores, fakeClock, runSteps, trialStep };
