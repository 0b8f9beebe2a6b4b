// Texts the script tree shows for a step: the tool label, cut code and
// comments, the element-search summary, the hover preview and the drag label.
// Steps come from stored scripts and source text, so every field may be of any
// type: nothing here throws on a damaged step.

import { DEFAULT_SNAPSHOT_COMMAND, STEP_DEFAULTS, stepList } from './steps.js';
import { getVarScopePrefix, scopeOf } from './variables.js';
import { plainText } from './value_text.js';

const CODE_CUT = 60;
const COMMENT_CUT = 50;

export const SCOPE_WORDS = Object.freeze({ task: '📌任务', local: '📦局部', global: '🌐全局' });

export const TREE_ICONS = Object.freeze({
  wait: '⏳', snapshot: '📸', loop: '🔄', if: '🔍', capture: '📥', variable: '📦', setvar: '📦',
  find_element: '🔎', comment: '💬', browser_js: '🌐',
});

export function treeIcon(kind) {
  return Object.hasOwn(TREE_ICONS, kind) ? TREE_ICONS[kind] : '⚡';
}

const isEmpty = (value) => value === undefined || value === null || value === '';
const orDefault = (value, fallback) => (isEmpty(value) ? fallback : value);
const text = (value) => (isEmpty(value) ? '' : plainText(value));

export function scopeWord(scope) {
  return SCOPE_WORDS[scopeOf(scope)];
}

export function scopedName(scope, name, fallback = '') {
  return getVarScopePrefix(scope) + text(orDefault(name, fallback));
}

// The tool's name from a tool-call text without its first "browser_", or
// "cmd" when the text has no name or does not parse.
export function commandLabel(command) {
  try {
    const name = JSON.parse(command)?.name;
    return typeof name === 'string' && name !== '' ? name.replace('browser_', '') : 'cmd';
  } catch {
    return 'cmd';
  }
}

export function cutCode(code) {
  const trimmed = text(code).trim();
  const lines = trimmed.split('\n');
  const first = lines[0].slice(0, CODE_CUT);
  return lines.length > 1 || trimmed.length > CODE_CUT ? `${first}...` : first;
}

export function cutComment(comment) {
  const whole = text(comment);
  return whole.length > COMMENT_CUT ? `${whole.slice(0, COMMENT_CUT)}...` : whole;
}

export function filterSummary(filters) {
  const set = filters !== null && typeof filters === 'object' ? filters : {};
  const parts = [['role', 'role'], ['id', 'id'], ['className', 'class'], ['text', 'text']]
    .filter(([key]) => !isEmpty(set[key]))
    .map(([key, word]) => `${word}=${text(set[key])}`);
  return parts.length ? parts.join(', ') : '无筛选条件';
}

// Whether a count field reads as endless (-1, as number or text).
export function isEndless(times) {
  return times === -1 || (typeof times === 'string' && times.trim() === '-1');
}

export function stepCount(value) {
  return stepList(value).length;
}

// The upper bound of a random wait when it lies above the seconds.
function waitUpperBound(step) {
  const seconds = Number(orDefault(step.seconds, STEP_DEFAULTS.waitSeconds));
  const max = Number(step.secondsMax);
  return !isEmpty(step.secondsMax) && Number.isFinite(max) && max > seconds ? step.secondsMax : undefined;
}

const PREVIEWS = {
  command: (step) => text(step.command),
  wait: (step) => pretty({
    type: 'wait', seconds: orDefault(step.seconds, STEP_DEFAULTS.waitSeconds), secondsMax: waitUpperBound(step),
  }),
  snapshot: (step) => text(orDefault(step.command, DEFAULT_SNAPSHOT_COMMAND)),
  loop: (step) => pretty({
    type: 'loop', times: step.times === -1 ? '∞无限' : orDefault(step.times, STEP_DEFAULTS.loopTimes), steps: step.steps,
  }),
  if: (step) => pretty({ type: 'if', condition: step.condition ?? '', steps: step.steps, elseSteps: step.elseSteps ?? [] }),
  capture: (step) => pretty({
    type: 'capture', varName: orDefault(step.varName, STEP_DEFAULTS.captureVarName), scope: step.scope ?? 'task',
    command: step.command ?? '',
  }),
  js_exec: (step) => pretty({ type: step.type, code: step.code ?? '' }),
  setvar: (step) => pretty({ type: 'setvar', varName: step.varName, scope: step.scope ?? 'task', varValue: step.varValue }),
  find_element: (step) => pretty({
    type: 'find_element', filters: step.filters ?? {}, varName: orDefault(step.varName, STEP_DEFAULTS.findVarName),
  }),
  comment: (step) => pretty({ type: 'comment', text: step.text }),
};
PREVIEWS.browser_js = PREVIEWS.js_exec;
PREVIEWS.variable = PREVIEWS.setvar;

function pretty(value) {
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return '';
  }
}

// The hover preview of a step, or null for a kind without one.
export function stepPreviewText(step) {
  const kind = step?.type;
  return Object.hasOwn(PREVIEWS, kind) ? PREVIEWS[kind](step) : null;
}

const GHOSTS = {
  wait: (step) => {
    const max = waitUpperBound(step);
    return `⏳ 等待 ${text(orDefault(step.seconds, STEP_DEFAULTS.waitSeconds))}${max === undefined ? '' : `~${text(max)}`}秒`;
  },
  snapshot: () => '📸 快照',
  loop: (step) => `🔄 循环 ${step.times === -1 ? '∞无限' : `${text(orDefault(step.times, STEP_DEFAULTS.loopTimes))}次`}`,
  if: (step) => `🔍 判断 ${text(step.condition)}`,
  capture: (step) => `📥 捕获 → ${scopedName(step.scope, step.varName, STEP_DEFAULTS.captureVarName)}`,
  setvar: (step) => `📦 变量 ${scopedName(step.scope, step.varName)}`,
  find_element: (step) => `🔎 查找 → @.${text(orDefault(step.varName, STEP_DEFAULTS.findVarName))}`,
  comment: () => '💬 注释',
  browser_js: () => '🌐 浏览器JS',
};
GHOSTS.variable = GHOSTS.setvar;

// The label that follows the pointer while a step is dragged.
export function ghostText(step) {
  const kind = step?.type;
  return Object.hasOwn(GHOSTS, kind) ? GHOSTS[kind](step) : `⚡ ${commandLabel(step?.command)}`;
}
