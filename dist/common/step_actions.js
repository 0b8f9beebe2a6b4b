// What each step kind does, apart from the texts it writes: the tool calls
// it makes, the numbers it draws, the values it reads from replies and stores.
// A run and a trial of the same step go through these same functions, so
// they agree.
//
// `env` (see script_runner.js): stores, callTool(text) → result text (rejects
// with the error text), random() in [0, 1).

import { readEvaluateValue } from './evaluate_result.js';
import { spliceCode, spliceCommandText, spliceText } from './splice.js';
import { DEFAULT_SNAPSHOT_COMMAND, STEP_DEFAULTS } from './steps.js';
import { readToolOutcome } from './tool_outcome.js';
import { parseNumericValue, referenceLookup, scopeOf, stripVarPrefix, writeVariable } from './variables.js';

// A step that failed with a message for its output entry.
export class StepFailure extends Error {}

export function failureText(error) {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

const RESULT_HEADING = /^### Result[ \t]*\r?$/m;

export const textOf = (value) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

export function callBody(name, args) {
  return JSON.stringify({ name, arguments: args });
}

// Sends one tool call. Resolves with the result text of a call that
// succeeded; a rejected call or a result flagged isError throws a
// StepFailure with the error text or the result's first text.
export async function callTool(env, text) {
  let resultText;
  try {
    resultText = await env.callTool(text);
  } catch (error) {
    throw new StepFailure(failureText(error));
  }
  resultText = typeof resultText === 'string' ? resultText : JSON.stringify(resultText, null, 2);
  const outcome = readToolOutcome(resultText);
  if (!outcome.ok) throw new StepFailure(outcome.text);
  return resultText;
}

// The first text of a result, or the whole text when it is not JSON.
export function resultFirstText(resultText) {
  const { result, text } = readToolOutcome(resultText);
  return result ? text : resultText;
}

// A typed variable name as stored: trimmed, without its scope prefix; the
// fallback when nothing is left.
export function variableName(name, fallback = '') {
  const stored = stripVarPrefix(textOf(name).trim());
  return stored === '' ? fallback : stored;
}

export const roundToTenth = (value) => Math.round(value * 10) / 10;

// The pause of a wait step: { min, max (null without a random range), pause }
// in seconds; `zeroSeconds` stands in for seconds that read 0.
export function planWait(step, env, zeroSeconds = 0) {
  const read = parseNumericValue(step.seconds, env.stores);
  const min = read === null ? STEP_DEFAULTS.waitSeconds : read === 0 ? zeroSeconds : read;
  const upper = parseNumericValue(step.secondsMax, env.stores);
  const max = upper !== null && upper > min ? upper : null;
  const pause = max === null ? min : roundToTenth(min + env.random() * (max - min));
  return { min, max, pause };
}

// The iterations of a loop step: { endless, count, min, max (null without a
// random range) }; a count with a fraction runs one more whole iteration.
// `missingTimes` and `zeroTimes` stand in for a count that gives no number or 0;
// `randomCount` false leaves `timesMax` unread.
export function planLoop(step, env, { missingTimes = STEP_DEFAULTS.loopTimes, zeroTimes = 0, randomCount = true } = {}) {
  const read = parseNumericValue(step.times, env.stores);
  const min = read === null ? missingTimes : read === 0 ? zeroTimes : read;
  if (step.times === -1 || min === -1) return { endless: true, count: Infinity, min, max: null };
  const upper = randomCount ? parseNumericValue(step.timesMax, env.stores) : null;
  if (upper !== null && upper > min) {
    return { endless: false, count: Math.floor(min + env.random() * (upper - min + 1)), min, max: upper };
  }
  return { endless: false, count: min, min, max: null };
}

export function snapshotCommand(step) {
  return typeof step.command === 'string' && step.command !== '' ? step.command : DEFAULT_SNAPSHOT_COMMAND;
}

// The references of a text resolved to their values; a reference without
// one stays as typed. Command texts keep JSON intact (values are escaped
// inside strings).
export function resolveCommandReferences(text, stores) {
  return spliceCommandText(textOf(text), referenceLookup(stores).resolve, { keepMissing: true });
}

export function resolveTextReferences(text, stores) {
  return spliceText(textOf(text), referenceLookup(stores).resolve);
}

// Writes a variable for a step; a store that takes no write (code made it
// so) fails the step instead of reporting a value it does not hold.
function storeVariable(env, scope, name, value) {
  if (!writeVariable(env.stores, scope, name, value)) throw new StepFailure(`变量写入失败: ${name}`);
}

// The value that a capture stores from a result: the value of the "### Result"
// section (a text as it is, anything else as its JSON text); without such a
// section the first text, or what lies between its first and last double
// quote when it holds two.
export function capturedValue(resultText) {
  const { result, text } = readToolOutcome(resultText);
  if (!result) return resultText;
  if (RESULT_HEADING.test(text)) {
    const read = readEvaluateValue(resultText);
    if (!read.found) return '';
    return typeof read.value === 'string' ? read.value : JSON.stringify(read.value);
  }
  const first = text.indexOf('"');
  const last = text.lastIndexOf('"');
  return first >= 0 && last > first ? text.slice(first + 1, last) : text;
}

// Captures the result of the step's command into its variable:
// { name, scope, value, resultText }.
export async function performCapture(step, env) {
  const name = variableName(step.varName, STEP_DEFAULTS.captureVarName);
  const command = resolveCommandReferences(textOf(step.command).trim(), env.stores);
  if (command === '') throw new StepFailure('请先填写执行命令');
  const resultText = await callTool(env, command);
  const value = capturedValue(resultText);
  storeVariable(env, step.scope, name, value);
  return { name, scope: scopeOf(step.scope), value, resultText };
}

// Sets a variable: { name, scope, value, hadOld, old }, or null for an empty name.
export function performSetvar(step, env) {
  const name = variableName(step.varName);
  if (name === '') return null;
  const scope = step.type === 'variable' ? 'task' : scopeOf(step.scope);
  const store = env.stores[scope];
  const hadOld = Object.hasOwn(store, name);
  const old = hadOld ? store[name] : undefined;
  const value = resolveTextReferences(step.varValue, env.stores);
  storeVariable(env, scope, name, value);
  return { name, scope, value, hadOld, old };
}

// The verdict of a condition's result: the value of the "### Result" section
// is true or the text "true"; without a section, the first text is the word
// true or holds "true" in double quotes. A failed call throws.
export function conditionVerdict(resultText) {
  const { result, ok, text } = readToolOutcome(resultText);
  if (!result) return false;
  if (!ok) throw new StepFailure(text);
  if (RESULT_HEADING.test(text)) {
    const read = readEvaluateValue(resultText);
    return read.found && (read.value === true || read.value === 'true');
  }
  return text.trim() === 'true' || text.includes('"true"');
}

// The condition a step evaluates, with its references' values.
export function spliceCondition(step, resolve, keepMissing = false) {
  const written = textOf(step.condition);
  return spliceCode(written === '' ? STEP_DEFAULTS.condition : written, resolve, { keepMissing });
}

// Evaluates a condition in the browser: { condition (spliced), resultText, raw, verdict }.
// A missing reference reads undefined, or stays as written with keepMissing.
export async function performCondition(step, env, { keepMissing = false } = {}) {
  const condition = spliceCondition(step, referenceLookup(env.stores).resolve, keepMissing);
  const resultText = await callTool(env, callBody('browser_evaluate', { function: condition }));
  return { condition, resultText, raw: resultFirstText(resultText), verdict: conditionVerdict(resultText) };
}

// What browser code is wrapped in to run in the page.
export const BROWSER_CODE_WRAP = Object.freeze(['(function(){', '\n})()']);

export function wrapBrowserCode(code) {
  return BROWSER_CODE_WRAP.join(code);
}

// The browser code a step runs, with its references' values, wrapped.
export function spliceBrowserCode(step, resolve) {
  return wrapBrowserCode(spliceCode(textOf(step.code), resolve, { plainValues: true, keepMissing: true, within: BROWSER_CODE_WRAP }));
}

// Runs code in the browser page: { resultText }.
export async function performBrowserJs(step, env) {
  const code = spliceBrowserCode(step, referenceLookup(env.stores).resolve);
  return { resultText: await callTool(env, callBody('browser_evaluate', { function: code })) };
}
