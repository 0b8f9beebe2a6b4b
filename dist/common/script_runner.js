// The script runner: the walk over a script's steps with its stop checks and
// `async` steps, and the interpreter of every step kind. DOM-free: a page
// hands it a run context.
//
// Run context:
//   steps()            the top-level steps, read afresh before each one
//   stores             { task, local, global } (read at each use, so getters work)
//   callTool(text)     one tool call: resolves with the result text, rejects
//                      with the error text
//   control            from createRunControl(): the stop request and its signal
//   sinks              status(text), output(send, ret, isError), render() after a
//                      mark changes; optional: history(sentText) for tool calls,
//                      snapshot(resultText) for each snapshot taken,
//                      debug(label, text), variablesChanged()
//   runCode(code, stores)  runs a js_exec step's code (page_code.js)
//   random()           in [0, 1) (default Math.random)
//   clock              { now, setTimeout, clearTimeout } (default SYSTEM_CLOCK)
//   sleep(ms, signal)  a pause that ends early on the signal, resolving false
//                      then (default abortableSleep on the clock)
//   yieldToPage()      lets the page handle its events (default a zero timeout)
//   options            DEFAULT_RUN_OPTIONS, or MULTI_AGENT_RUN_OPTIONS
//
// What a run guarantees: stop is checked before every step at every depth,
// loops that never wait still yield to the page; a stop ends at once whatever
// the run waits on (a pause, a tool call, js_exec code): the step under way
// is marked stopped and a late answer is dropped; every `async` step, at any
// depth, is awaited before the run ends; once the run has written its final
// status, nothing of it writes anything more.

import { searchElement } from './element_search.js';
import { findReferences } from './splice.js';
import {
  StepFailure, callBody, callTool, failureText, performBrowserJs, performCapture, performCondition, performSetvar,
  planLoop, planWait, resolveTextReferences, snapshotCommand, textOf, variableName,
} from './step_actions.js';
import { STEP_DEFAULTS, isPlainObject, stepList } from './steps.js';
import { commandLabel } from './step_text.js';
import { prepareCommandText } from './tool_args.js';
import { readEvaluateValue } from './evaluate_result.js';
import { MULTI_AGENT_TEXTS, RUN_TEXTS } from './run_texts.js';
import { referenceLookup, resolveVariableExpr } from './variables.js';
import { plainText } from './value_text.js';
import { RunStopped, SYSTEM_CLOCK, abortableSleep, createRunControl, untilStopped } from './run_control.js';

export { abortableSleep, createRunControl } from './run_control.js';

const ASYNC_PAUSE_MS = 50;
// A run that has not waited this long hands the page thread back before its
// next step: often enough for input to feel immediate, seldom enough that the
// hop (a few milliseconds in the web view) costs little.
const YIELD_AFTER_MS = 40;
// Runs going on at once split that slice between them, so the page gets its
// thread back as often however many run.
const liveRuns = new Set();
const REPORT_VALUE_CUT = 100;
const INPUT_BOXES_FUNCTION = `() => {
  const boxes = Array.from(document.querySelectorAll('input[type=text], input:not([type]), textarea, [contenteditable=true]')).slice(0, 5);
  if (boxes.length === 0) return '(页面无输入框)';
  return boxes.map((el) => (el.id || '(无id)') + ':[' + String(el.value || el.textContent || '').slice(0, 100) + ']').join(' | ');
}`;

export const DEFAULT_RUN_OPTIONS = Object.freeze({
  texts: RUN_TEXTS,
  // A nested async step runs beside the steps after it ('detached') or holds
  // its loop or branch until it ends ('awaited').
  nestedAsync: 'detached',
  // Status texts of steps started as async.
  asyncStatus: false,
  // Top-level marks emptied when a run starts.
  clearTopLevelMarks: false,
  // Loop count when `times` is missing or reads 0; wait when `seconds` reads 0.
  missingLoopTimes: 3,
  zeroLoopTimes: 0,
  zeroWaitSeconds: 0,
  // Loops draw their count up to `timesMax`.
  loopRandomCount: true,
  // Element searches write their outcome in one line (element_search.js).
  briefSearch: false,
  // Comments have their references spliced.
  spliceComments: true,
  // Whole values written "${name}" count as references in tool calls.
  dollarBraceForm: true,
});

export const MULTI_AGENT_RUN_OPTIONS = Object.freeze({
  ...DEFAULT_RUN_OPTIONS,
  texts: MULTI_AGENT_TEXTS,
  nestedAsync: 'awaited',
  asyncStatus: true,
  clearTopLevelMarks: true,
  missingLoopTimes: 1,
  zeroLoopTimes: 1,
  zeroWaitSeconds: 2,
  loopRandomCount: false,
  briefSearch: true,
  spliceComments: false,
  dollarBraceForm: false,
});

const zeroTimeout = () => new Promise((resolve) => setTimeout(resolve, 0));
const position = (index, total) => `${index + 1}/${total}`;

class Run {
  constructor(context) {
    this.context = context;
    this.options = { ...DEFAULT_RUN_OPTIONS, ...(context.options ?? {}) };
    this.texts = this.options.texts;
    this.control = context.control ?? createRunControl();
    this.random = context.random ?? Math.random;
    this.clock = context.clock ?? SYSTEM_CLOCK;
    this.sleepFor = context.sleep ?? ((ms, signal) => abortableSleep(ms, signal, this.clock));
    this.yieldToPage = context.yieldToPage ?? zeroTimeout;
    this.live = true;
    // Fires when the run is over, by its stop or its end: code it ran then
    // leaves the stores.
    this.over = new AbortController();
    this.control.signal.addEventListener('abort', () => this.over.abort(), { once: true });
    this.pending = new Set();
    // The running instance of each async step, so one step never runs twice at once.
    this.running = new Map();
    this.lastYield = performance.now();
    const run = this;
    this.env = {
      get stores() {
        return context.stores;
      },
      // Nothing is sent once the stop came; a call under way is left, its answer dropped.
      callTool: (text) => (run.stopped ? Promise.reject(new RunStopped()) : run.untilStopped(context.callTool(text))),
      random: () => run.random(),
      onSnapshot: (resultText) => run.sink('snapshot', resultText),
      ended: () => run.stopped,
    };
  }

  get stopped() {
    return this.control.stopRequested;
  }

  // Whether js_exec code of this run may still act: null while it may, else
  // why not (the stop, or the run's end).
  codeClosed() {
    if (this.stopped) return this.texts.stopped;
    return this.live ? null : this.texts.completed;
  }

  // Calls a sink while the run is live.
  sink(name, ...args) {
    if (this.live) this.context.sinks?.[name]?.(...args);
  }

  status(text) {
    if (text !== null && text !== undefined) this.sink('status', text);
  }

  output(send, ret, isError = false) {
    this.sink('output', send, ret, isError);
  }

  mark(step, status) {
    if (!this.live) return;
    step.status = status;
    this.sink('render');
  }

  sleep(ms) {
    return this.sleepFor(ms, this.control.signal);
  }

  // What `work` gives, unless the stop comes first (RunStopped is thrown).
  untilStopped(work) {
    return untilStopped(work, this.control.signal);
  }

  async maybeYield() {
    const slice = YIELD_AFTER_MS / Math.max(1, liveRuns.size);
    if (performance.now() - this.lastYield < slice) return;
    await this.yieldToPage();
    this.lastYield = performance.now();
  }

  track(completion) {
    this.pending.add(completion);
    completion.finally(() => this.pending.delete(completion));
  }

  async settlePending() {
    while (this.pending.size > 0) await Promise.allSettled([...this.pending]);
  }

  // The walk over the top-level steps; resolves with 'stopped' or 'completed'.
  async start() {
    liveRuns.add(this);
    try {
      return await this.walk();
    } finally {
      liveRuns.delete(this);
    }
  }

  async walk() {
    if (this.options.clearTopLevelMarks) {
      for (const step of stepList(this.context.steps())) if (isPlainObject(step)) step.status = '';
      this.sink('render');
    }
    let stopped = false;
    for (let i = 0; ;) {
      const steps = stepList(this.context.steps());
      if (i >= steps.length) break;
      if (this.stopped) {
        stopped = true;
        break;
      }
      const step = steps[i];
      if (!isPlainObject(step)) {
        i += 1;
        continue;
      }
      const next = steps[i + 1];
      const started = await this.executeStep(steps, i, true);
      if (started.completion) {
        await this.sleep(ASYNC_PAUSE_MS);
      } else if (step.status === 'error') {
        break;
      }
      i = indexAfter(stepList(this.context.steps()), step, next, i);
    }
    if (this.pending.size > 0) {
      this.status(this.texts.waitingForAsync);
      await this.settlePending();
    }
    stopped = stopped || this.stopped;
    this.status(stopped ? this.texts.stopped : this.texts.completed);
    this.live = false;
    this.over.abort();
    return stopped ? 'stopped' : 'completed';
  }

  // Marks the step at `index` of `list` running and runs it. A detached
  // async step is started and its completion handed back as { completion };
  // nothing when the run is stopping.
  async executeStep(list, index, topLevel) {
    const step = list[index];
    const place = { pos: position(index, list.length), next: list[index + 1] };
    await this.maybeYield();
    if (this.stopped) return {};
    const detached = step.async === true && (topLevel || this.options.nestedAsync === 'detached');
    if (!detached) {
      this.mark(step, 'running');
      if (step.async === true) this.status(this.texts.asyncStarted(place.pos));
      await this.interpret(step, place, step.async === true && !this.options.asyncStatus);
      return {};
    }
    const previous = this.running.get(step);
    if (previous) await previous;
    if (this.stopped) return {};
    this.mark(step, 'running');
    this.status(this.texts.asyncStarted(place.pos));
    const completion = this.interpret(step, place, !this.options.asyncStatus)
      .catch((error) => console.error('异步任务错误:', error))
      .finally(() => {
        if (this.running.get(step) === completion) this.running.delete(step);
      });
    this.running.set(step, completion);
    this.track(completion);
    return { completion };
  }

  // Runs one step and writes its final mark. `place`: { pos, next }, its
  // position text and the step after it in its list.
  async interpret(step, { pos, next }, quiet) {
    const say = (text) => {
      if (!quiet) this.status(text);
    };
    const kind = interpreterKind(step);
    let outcome;
    try {
      outcome = await INTERPRETERS[kind](this, step, { pos, say, next });
    } catch (error) {
      // A step cut short by the stop, or failing because of it, is no failure.
      if (this.stopped) {
        outcome = 'stopped';
      } else {
        this.output(...failureEntry(this.texts, kind, step, failureText(error)), true);
        outcome = 'error';
      }
    }
    this.mark(step, outcome);
    return outcome;
  }

  // Runs a list of nested steps in order; false when one of them failed.
  async runList(steps) {
    const list = stepList(steps);
    for (let i = 0; i < list.length;) {
      if (this.stopped) return true;
      const step = list[i];
      if (!isPlainObject(step)) {
        i += 1;
        continue;
      }
      const next = list[i + 1];
      const started = await this.executeStep(list, i, false);
      if (!started.completion && step.status === 'error') return false;
      i = indexAfter(list, step, next, i);
    }
    return true;
  }
}

// Where a walk goes on in `list` (edited, maybe, while `step` ran at `at`):
// after the step it ran when that now stands at or after its place; else
// (moved up, or steps above it gone) at the step that came after it, so
// nothing that ran runs again; when both are gone, at the place after `at`.
function indexAfter(list, step, next, at) {
  if (list[at] === step) return at + 1;
  const own = list.indexOf(step);
  if (own >= at) return own + 1;
  const following = next === undefined ? -1 : list.indexOf(next);
  if (following !== -1) return following;
  return own !== -1 ? own + 1 : at + 1;
}

// The interpreter a step runs with: any other type sends its command.
export const interpreterKind = (step) => (Object.hasOwn(INTERPRETERS, step.type) ? step.type : 'command');

// The output entry of a step that failed with `message` (the loop and
// condition write their own before failing).
function failureEntry(texts, kind, step, message) {
  switch (kind) {
    case 'snapshot': return texts.snapshotFailure(snapshotCommand(step), message);
    case 'loop': return ['🔄 循环', texts.loopFailure(message)];
    case 'if': return texts.ifFailure(message);
    case 'capture': return texts.captureFailure(variableName(step.varName, STEP_DEFAULTS.captureVarName), message);
    case 'js_exec': return [texts.jsSent, texts.jsFailure(message)];
    case 'browser_js': return [texts.browserJsSent, texts.browserJsFailure(message)];
    case 'find_element': return [texts.findFailureSent, texts.failure(message)];
    default: return [texts.commandSent('cmd', textOf(step.command)), texts.failure(message)];
  }
}

const commandOptions = (run) => ({ ...referenceLookup(run.env.stores), dollarBraceForm: run.options.dollarBraceForm });

// While a call is out the page would only wait: the next step's command is
// prepared then, and goes out as prepared when its turn comes if every
// lookup it made still answers the same (prepareCommandText checks).
function prepareAhead(run, next) {
  if (!isPlainObject(next) || interpreterKind(next) !== 'command' || typeof next.command !== 'string') return;
  try {
    prepareCommandText(next.command, commandOptions(run));
  } catch {
    // Refused: said when that step runs.
  }
}

// One interpreter per step kind: (run, step, { pos, say, next }) → 'done', 'error'
// or 'stopped'; a thrown failure is written by its kind's failure entry, unless
// the run was stopped meanwhile.
const INTERPRETERS = {
  // The entry is written once the pause is over, so a stopped wait says so.
  async wait(run, step, { say }) {
    const plan = planWait(step, run.env, run.options.zeroWaitSeconds);
    say(run.texts.waitStatus(plan));
    const started = run.clock.now();
    const whole = await run.sleep(plan.pause * 1000);
    if (whole === false) {
      run.output(run.texts.waitSent(plan), run.texts.waitStopped(plan, (run.clock.now() - started) / 1000));
      return 'stopped';
    }
    run.output(run.texts.waitSent(plan), run.texts.waitDone(plan));
    return 'done';
  },

  async snapshot(run, step, { pos, say }) {
    const command = snapshotCommand(step);
    say(run.texts.snapshotStatus(pos));
    const resultText = await callTool(run.env, command);
    run.output(run.texts.snapshotSent(command), run.texts.snapshotResult(resultText));
    run.sink('snapshot', resultText);
    return 'done';
  },

  async loop(run, step, { pos, say }) {
    const { texts } = run;
    const plan = planLoop(step, run.env, {
      missingTimes: run.options.missingLoopTimes, zeroTimes: run.options.zeroLoopTimes, randomCount: run.options.loopRandomCount,
    });
    const sent = texts.loopSent(plan);
    say(texts.loopStatus(pos, plan));
    run.output(sent, texts.loopStarted);
    let counter = 0;
    while (counter < plan.count) {
      await run.maybeYield();
      if (run.stopped) {
        run.output(sent, texts.loopStopped(counter));
        return 'done';
      }
      counter++;
      say(texts.loopRoundStatus(plan, counter));
      if (texts.loopRoundOutput) run.output(...texts.loopRoundOutput(plan, counter));
      if (!(await run.runList(step.steps))) {
        run.output(sent, texts.loopFailure(texts.loopStepFailed), true);
        return 'error';
      }
    }
    if (run.stopped) {
      run.output(sent, texts.loopStopped(counter));
      return 'done';
    }
    run.output(sent, texts.loopDone(counter));
    return 'done';
  },

  async if(run, step, { pos, say }) {
    const { texts } = run;
    say(texts.ifStatus(pos));
    await reportConditionInputs(run, textOf(step.condition));
    const { condition, raw, verdict } = await performCondition(step, run.env);
    run.output(texts.conditionSent(condition), texts.conditionResult(raw, verdict));
    if (texts.conditionStatus) say(texts.conditionStatus(verdict));
    if (!(await run.runList(verdict ? step.steps : step.elseSteps))) throw new StepFailure(texts.branchFailed(verdict));
    return 'done';
  },

  async setvar(run, step, { pos, say }) {
    const { texts } = run;
    if (texts.setvarStatus) say(texts.setvarStatus(pos));
    const set = performSetvar(step, run.env);
    if (set) {
      run.output(texts.setvarSent(set.scope, set.name), texts.setvarResult(set.scope, set.name, set.value));
      if (texts.setvarSaved) say(texts.setvarSaved(set.scope, set.name, set.value));
      run.sink('variablesChanged');
    }
    return 'done';
  },

  async comment(run, step) {
    const text = textOf(step.text);
    if (text !== '') run.output(run.texts.comment, run.options.spliceComments ? resolveTextReferences(text, run.env.stores) : text);
    return 'done';
  },

  async capture(run, step, { pos, say }) {
    say(run.texts.captureStatus(pos, variableName(step.varName, STEP_DEFAULTS.captureVarName)));
    const captured = await performCapture(step, run.env);
    run.output(run.texts.captureSent(captured.scope, captured.name), run.texts.captureResult(captured.value));
    run.sink('variablesChanged');
    return 'done';
  },

  async js_exec(run, step, { pos, say }) {
    const { texts } = run;
    const code = textOf(step.code);
    say(texts.jsStatus(pos));
    run.output(texts.jsSent, texts.jsRunning(code));
    if (typeof run.context.runCode !== 'function') throw new StepFailure('此页面不能执行JS操作');
    await run.untilStopped(run.context.runCode(code, run.env.stores, () => run.codeClosed(), run.over.signal));
    run.output(texts.jsSent, texts.jsDone);
    run.sink('variablesChanged');
    return 'done';
  },

  async browser_js(run, step, { pos, say }) {
    const { texts } = run;
    say(texts.browserJsStatus(pos));
    run.output(texts.browserJsSent, texts.browserJsRunning(textOf(step.code)));
    const { resultText } = await performBrowserJs(step, run.env);
    run.output(texts.browserJsSent, texts.browserJsDone(resultText));
    return 'done';
  },

  async find_element(run, step, { pos, say }) {
    say(run.texts.findStatus(pos));
    const found = await searchElement(step, run.env, { brief: run.options.briefSearch });
    // The search notes failed calls and goes on: one cut by the stop ends it.
    if (run.stopped) return 'stopped';
    run.output(found.sent, found.report, !found.found);
    if (found.found) run.sink('variablesChanged');
    return found.found ? 'done' : 'error';
  },

  async command(run, step, { pos, say, next }) {
    const { texts } = run;
    if (typeof step.command !== 'string' || step.command.trim() === '') {
      run.output(texts.commandSent('cmd', ''), texts.commandMissing, true);
      return 'error';
    }
    const sent = prepareCommandText(step.command, commandOptions(run));
    const label = commandLabel(sent);
    say(texts.commandStatus(pos, label));
    // Logged once the call is on its way, while the server works on it.
    const answer = callTool(run.env, sent);
    prepareAhead(run, next);
    run.sink('debug', '[调试] 原始命令:', step.command);
    run.sink('debug', '[调试] 转换后命令:', sent);
    try {
      const resultText = await answer;
      run.output(texts.commandSent(label, sent), resultText);
      return 'done';
    } catch (error) {
      if (run.stopped) return 'stopped';
      run.output(texts.commandSent(label, sent), texts.failure(failureText(error)), true);
      return 'error';
    } finally {
      run.sink('history', sent);
    }
  },
};
INTERPRETERS.variable = INTERPRETERS.setvar;

// Before a condition with references: their values, and what the page's
// input boxes hold.
async function reportConditionInputs(run, condition) {
  const references = findReferences(condition);
  if (references.length === 0) return;
  const { texts } = run;
  const values = references.map((expr) => {
    const value = resolveVariableExpr(expr, run.env.stores);
    return `\${${expr}} = ${value === undefined ? '(未定义)' : `"${plainText(value).slice(0, REPORT_VALUE_CUT)}"`}`;
  });
  run.output(texts.variableReport, values.join(', '));
  try {
    const read = readEvaluateValue(await callTool(run.env, callBody('browser_evaluate', { function: INPUT_BOXES_FUNCTION })));
    const shown = read.found && typeof read.value === 'string' && read.value !== '' ? read.value : texts.inputBoxesUnread;
    run.output(texts.inputBoxes, shown);
  } catch (error) {
    if (run.stopped) throw error;
    run.output(texts.inputBoxes, texts.inputBoxesFailure(failureText(error)), true);
  }
}

// Runs a script to its end; resolves with 'completed' or 'stopped' once its
// final status is written.
export function runScript(context) {
  return new Run(context).start();
}
