// Trial runs of a step from the insert dialog: the step runs once, through
// the same actions as in a run (so a trial and a run agree), and the outcome
// is told as one text for the dialog's result area.
//
// env: stores, callTool(text), random(), sleep(ms, signal), runCode(code, stores, closed),
// onProgress(text) (a text to show while the trial waits), onSnapshot(resultText),
// storeCopies ({ global, local, task }: shallow copies taken when the dialog opened),
// dismissed() (optional: whether the trial is over from outside: its dialog
// has closed, or a newer trial replaced it). The trial's actions get
// `signal`, which fires once it is dismissed, and ended() besides.

import { searchElement } from './element_search.js';
import { RunStopped, untilStopped } from './run_control.js';
import {
  callTool, failureText, performBrowserJs, performCapture, performCondition, performSetvar, planWait, snapshotCommand,
  textOf,
} from './step_actions.js';
import { STEP_DEFAULTS } from './steps.js';
import { scopedName } from './step_text.js';
import { compactJson } from './value_text.js';

const TRIAL_TEXT_CUT = 100;
const TRIAL_ENDED = '测试已结束';
// How often a trial asks whether it is dismissed.
const DISMISSAL_POLL_MS = 100;
const SCOPE_TITLES = Object.freeze({ global: '🌐 全局', local: '📦 局部', task: '📌 任务' });
const CHANGE_HEADINGS = Object.freeze([
  ['global', '🌐 全局变量变化:'],
  ['local', '📦 局部变量变化:'],
  ['task', '📌 任务变量变化:'],
]);
const SIDE_ENTRY = /\.__(ref|target)$/;

const succeeded = (text) => ({ text, failed: false });
const failed = (text) => ({ text, failed: true });
const isBlank = (value) => textOf(value).trim() === '';

// Shallow copies of the three stores, for the change report of a code trial.
export function copyStores(stores) {
  return { global: { ...stores.global }, local: { ...stores.local }, task: { ...stores.task } };
}

// What code changed in the stores since `copies` were taken: new keys and
// keys whose value is not the same one; the element search's side entries
// and removed keys are left out.
export function changeReport(copies, stores) {
  let text = '';
  for (const [scope, heading] of CHANGE_HEADINGS) {
    const before = copies?.[scope] ?? {};
    const lines = [];
    for (const key of Object.keys(stores[scope])) {
      if (scope === 'task' && SIDE_ENTRY.test(key)) continue;
      const value = stores[scope][key];
      const known = Object.hasOwn(before, key);
      if (known && Object.is(before[key], value)) continue;
      lines.push(`  ${key}: ${known ? compactJson(before[key]) : '(新增)'} → ${compactJson(value)}`);
    }
    if (lines.length > 0) text += `\n${heading}\n${lines.join('\n')}`;
  }
  return text;
}

const TRIALS = {
  async wait(step, env) {
    // Seconds that read 0 wait the default, as seconds that give no number.
    const plan = planWait(step, env, STEP_DEFAULTS.waitSeconds);
    env.onProgress?.(`等待 ${plan.pause} 秒...`);
    await env.sleep(plan.pause * 1000);
    return succeeded(`✅ 等待完成 (${plan.pause.toFixed(1)}秒)`);
  },

  async snapshot(step, env) {
    const resultText = await callTool(env, snapshotCommand(step));
    env.onSnapshot?.(resultText);
    return succeeded(resultText);
  },

  async capture(step, env) {
    if (isBlank(step.command)) return failed('❌ 请先填写执行命令');
    const { name, scope, value, resultText } = await performCapture(step, env);
    return succeeded(['✅ 捕获成功', `变量: ${scopedName(scope, name)}`, `值: ${value}`, '', '原始返回:', resultText].join('\n'));
  },

  async if(step, env) {
    if (isBlank(step.condition)) return failed('❌ 请先填写条件表达式');
    const { verdict, resultText } = await performCondition(step, env, { keepMissing: true });
    return succeeded(`${verdict ? '✅ 条件为真 (true)' : '❌ 条件为假 (false)'}\n返回值: ${resultText}`);
  },

  async find_element(step, env) {
    const found = await searchElement(step, env, { exactIndex: true });
    if (!found.found) return failed(`❌ 未找到匹配元素\n候选数量: ${found.candidateCount}`);
    const info = found.info ?? {};
    return succeeded([
      `✅ 找到 ${info.count || 1} 个匹配元素`,
      `选中: ref=${found.value}`,
      `角色: ${info.role || '-'}`,
      `文本: ${textOf(info.text).slice(0, TRIAL_TEXT_CUT) || '-'}`,
      `已存入变量: @.${found.name}`,
    ].join('\n'));
  },

  async js_exec(step, env) {
    const code = textOf(step.code).trim();
    if (code === '') return failed('❌ 请先输入JS代码');
    env.onProgress?.('执行中...');
    const started = performance.now();
    let returned;
    // The code acts until its trial ends or its dialog closes.
    const over = new AbortController();
    env.signal?.addEventListener('abort', () => over.abort(), { once: true });
    const closed = () => (over.signal.aborted || env.ended?.() ? TRIAL_ENDED : null);
    try {
      returned = await env.runCode(code, env.stores, closed, over.signal);
    } catch (error) {
      return failed(`❌ 执行错误: ${failureText(error)}\n${error?.stack ?? ''}`);
    } finally {
      over.abort();
    }
    const ms = Math.round(performance.now() - started);
    const report = changeReport(env.storeCopies, env.stores);
    const value = returned === undefined ? '' : `\n\n返回值:\n${compactJson(returned)}`;
    return succeeded(`✅ 执行成功 (${ms}ms)${report}${value}`);
  },

  async browser_js(step, env) {
    const code = textOf(step.code).trim();
    if (code === '') return failed('❌ 请先输入浏览器JS代码');
    env.onProgress?.('执行中...');
    try {
      const { resultText } = await performBrowserJs({ ...step, code }, env);
      return succeeded(`✅ 执行完成\n\n返回结果:\n${resultText}`);
    } catch (error) {
      return failed(`❌ 执行错误: ${failureText(error)}`);
    }
  },

  async setvar(step, env) {
    const set = performSetvar(step, env);
    if (!set) return failed('❌ 请先输入变量名');
    const lines = ['✅ 变量已设置', `作用域: ${SCOPE_TITLES[set.scope]}`, `变量名: ${set.name}`];
    if (set.hadOld) lines.push(`旧值: ${compactJson(set.old)}`);
    lines.push(`新值: ${compactJson(set.value)}`);
    return succeeded(lines.join('\n'));
  },
};

const FAILURE_PREFIX = { setvar: '❌ 设置错误: ' };

export const TRIAL_KINDS = Object.freeze(Object.keys(TRIALS));

// The end of a dismissed trial: the page tells that only when asked, so it
// is asked before each call and every DISMISSAL_POLL_MS.
function trialEnding(dismissed) {
  const controller = new AbortController();
  const ended = () => {
    if (!controller.signal.aborted && dismissed?.()) controller.abort();
    return controller.signal.aborted;
  };
  const timer = typeof dismissed === 'function' ? setInterval(ended, DISMISSAL_POLL_MS) : null;
  return { signal: controller.signal, ended, finish: () => clearInterval(timer) };
}

// Tries a step once: resolves with { text, failed }. Once dismissed the
// trial is over at once: its waits end, it sends nothing more,
// drops what answers later and stores nothing.
export async function runStepTrial(step, env) {
  const kind = step?.type;
  if (!Object.hasOwn(TRIALS, kind)) return failed(`❌ 不能测试的步骤类型: ${textOf(kind)}`);
  const ending = trialEnding(env.dismissed);
  // An answer that comes after the close, before it was seen, counts for nothing too.
  const callTool = async (text) => {
    if (ending.ended()) throw new RunStopped();
    const answer = await untilStopped(env.callTool(text), ending.signal);
    if (ending.ended()) throw new RunStopped();
    return answer;
  };
  const trialEnv = {
    ...env,
    callTool,
    sleep: (ms) => env.sleep(ms, ending.signal),
    signal: ending.signal,
    ended: ending.ended,
  };
  try {
    return await untilStopped(TRIALS[kind](step, trialEnv), ending.signal);
  } catch (error) {
    if (ending.ended()) return failed(`❌ ${TRIAL_ENDED}`);
    return failed(`${FAILURE_PREFIX[kind] ?? '❌ 错误: '}${failureText(error)}`);
  } finally {
    ending.finish();
  }
}

// Tags trials so that only the newest one shows its result: a slower earlier
// trial finishing last never overwrites a later one's.
export function createTrialTags() {
  let newest = 0;
  return {
    next: () => ++newest,
    isNewest: (tag) => tag === newest,
  };
}
