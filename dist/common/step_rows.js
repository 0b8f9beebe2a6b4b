// The rows of the multi-agent page's read-only step list: one row per step
// at every depth, with its nesting level, icon, text and run mark, and an
// "else" row before the steps of a condition's false branch. Steps come from
// stored scripts, so any field may be of any type.

import { STEP_DEFAULTS, isPlainObject, stepList } from './steps.js';
import { getVarScopePrefix, scopeOf } from './variables.js';
import { compactJson, plainText } from './value_text.js';

const CONDITION_CUT = 40;
const ARGUMENTS_CUT = 50;
const COMMAND_CUT = 60;
const SCOPE_MARKS = Object.freeze({ global: '🌐', local: '📦', task: '📌' });
const RUN_MARKS = new Set(['running', 'done', 'error', 'stopped']);

const isEmpty = (value) => value === undefined || value === null || value === '';
const text = (value) => (isEmpty(value) ? '' : plainText(value));
const orDefault = (value, fallback) => (isEmpty(value) || value === 0 ? fallback : value);

function scoped(scope, name, fallback) {
  const kind = scopeOf(scope);
  return SCOPE_MARKS[kind] + getVarScopePrefix(kind) + text(isEmpty(name) ? fallback : name);
}

function waitText(step) {
  const seconds = orDefault(step.seconds, STEP_DEFAULTS.waitSeconds);
  const max = Number(step.secondsMax);
  const larger = !isEmpty(step.secondsMax) && Number.isFinite(max) && max > Number(seconds);
  return `等待 ${text(seconds)}${larger ? `~${text(step.secondsMax)}` : ''}秒`;
}

function commandText(command) {
  const written = text(command);
  try {
    const parsed = JSON.parse(written);
    if (!isPlainObject(parsed)) throw new TypeError('not an object');
    const name = text(parsed.name).replace('browser_', '');
    return `${name}: ${compactJson(parsed.arguments ?? {}).slice(0, ARGUMENTS_CUT)}`;
  } catch {
    return written.slice(0, COMMAND_CUT);
  }
}

const ROWS = {
  wait: (step) => ['⏳', waitText(step)],
  snapshot: () => ['📸', '页面快照'],
  loop: (step) => ['🔄', `循环 ${step.times === -1 ? '∞无限' : text(orDefault(step.times, STEP_DEFAULTS.loopTimes))}次`],
  if: (step) => ['🔍', `判断: ${text(step.condition).slice(0, CONDITION_CUT)}`],
  setvar: (step) => ['📦', `${scoped(step.scope, step.varName, 'var')} = ${text(step.varValue)}`],
  variable: (step) => ['📦', `${scoped('task', step.varName, 'var')} = ${text(step.varValue)}`],
  find_element: (step) => ['🔎', `查找 → @.${text(isEmpty(step.varName) ? STEP_DEFAULTS.findVarName : step.varName)}`],
  capture: (step) => ['📥', `捕获 → ${scoped(step.scope, step.varName, STEP_DEFAULTS.captureVarName)}`],
  comment: (step) => ['💬', isEmpty(step.text) ? '注释' : text(step.text)],
};

function stepRow(step, depth) {
  const [icon, label] = Object.hasOwn(ROWS, step.type) ? ROWS[step.type](step) : ['⚡', commandText(step.command)];
  return { depth, icon, text: label, isAsync: step.async === true, status: RUN_MARKS.has(step.status) ? step.status : '' };
}

// The rows of a script, in reading order: { depth, icon, text, isAsync,
// status } per step and { depth, isElse: true } for an else row. A list met
// twice (a cycle made by page code) is drawn once.
export function stepRows(script) {
  const rows = [];
  const seen = new Set();
  const addList = (steps, depth) => {
    if (!Array.isArray(steps) || seen.has(steps)) return;
    seen.add(steps);
    for (const step of steps) {
      if (!isPlainObject(step)) continue;
      rows.push(stepRow(step, depth));
      if (step.type !== 'loop' && step.type !== 'if') continue;
      addList(step.steps, depth + 1);
      if (step.type === 'if' && stepList(step.elseSteps).length > 0) {
        rows.push({ depth: depth + 1, isElse: true });
        addList(step.elseSteps, depth + 1);
      }
    }
  };
  addList(script, 0);
  return rows;
}
