// The status and output texts of a run, by step kind. The single-agent page
// writes RUN_TEXTS; the multi-agent page writes MULTI_AGENT_TEXTS, which
// differ where that page's runner words things its own way.

import { scopedName, scopeWord } from './step_text.js';

const CONDITION_CUT = 200;
const CODE_CUT = 200;
const VALUE_CUT = 200;
const BROWSER_RESULT_CUT = 500;
const SNAPSHOT_CUT = 200;


const loopSent = (plan) => {
  if (plan.endless) return '🔄 循环 ∞ 无限次';
  if (plan.max !== null) return `🔄 循环 ${plan.min}~${plan.max} 次（随机: ${plan.count}）`;
  return `🔄 循环 ${plan.count} 次`;
};
const round = (plan, counter) => (plan.endless ? `${counter}` : `${counter}/${plan.count}`);

export const RUN_TEXTS = Object.freeze({
  // run
  emptyScript: '脚本区为空，请先添加命令',
  stopped: '脚本已停止',
  completed: '脚本执行完成',
  waitingForAsync: '等待异步任务完成...',
  asyncStarted: (pos) => `⚡ 异步执行 [${pos}]...`,
  // wait
  waitStatus: (plan) => `等待 ${plan.pause} 秒...`,
  waitSent: (plan) => (plan.max === null ? `⏳ 等待 ${plan.min}秒` : `⏳ 等待 ${plan.min}~${plan.max}秒 (随机: ${plan.pause}秒)`),
  waitDone: (plan) => `✅ 等待完成 (${plan.pause}秒)`,
  waitStopped: (plan, waited) => `⏹ 等待已停止 (${waited.toFixed(1)}/${plan.pause}秒)`,
  // snapshot
  snapshotStatus: (pos) => `执行快照 [${pos}]...`,
  snapshotSent: (command) => `📸 快照\n${command}`,
  snapshotResult: (resultText) => resultText,
  snapshotFailure: (command, message) => [`📸 快照\n${command}`, message],
  // loop
  loopSent,
  loopStatus: (pos, plan) => `执行循环 [${pos}] - ${plan.endless ? '∞无限' : `${plan.count}次`}...`,
  loopStarted: '开始循环执行...',
  loopRoundStatus: (plan, counter) => `循环执行第 ${round(plan, counter)} 次...`,
  loopRoundOutput: (plan, counter) => ['🔄 循环', `第 ${round(plan, counter)} 次`],
  loopStopped: (counter) => `⏹ 循环已停止（已执行 ${counter} 次）`,
  loopDone: (counter) => `✅ 循环完成（共 ${counter} 次）`,
  loopStepFailed: '循环内步骤执行失败',
  loopFailure: (message) => `❌ 循环执行失败: ${message}`,
  // if
  ifStatus: (pos) => `执行判断 [${pos}]...`,
  variableReport: '📊 变量值',
  inputBoxes: '🌐 浏览器端输入框值',
  inputBoxesUnread: '(读取失败)',
  inputBoxesFailure: (message) => `读取失败: ${message}`,
  conditionSent: (condition) => `🔍 判断条件: ${condition.slice(0, CONDITION_CUT)}`,
  conditionResult: (raw, verdict) => `原始返回: "${raw}" → 条件结果: ${verdict ? '✅ true → 执行if分支' : '❌ false → 执行else分支'}`,
  conditionStatus: (verdict) => `条件结果: ${verdict}`,
  branchFailed: (verdict) => (verdict ? 'if分支执行失败' : 'else分支执行失败'),
  ifFailure: (message) => ['🔍 判断执行', `❌ ${message}`],
  // setvar and variable
  setvarStatus: (pos) => `保存变量 [${pos}]...`,
  setvarSent: (scope, name) => `📦 设置变量 → ${scopeWord(scope)}${scopedName(scope, name)}`,
  setvarResult: (scope, name, value) => `${scopedName(scope, name)} = ${value}`,
  setvarSaved: (scope, name, value) => `变量 ${scopedName(scope, name)} = ${value} 已保存`,
  // comment
  comment: '💬 注释',
  // capture
  captureStatus: (pos, name) => `捕获 ${name} [${pos}]...`,
  captureSent: (scope, name) => `📥 捕获 → ${scopeWord(scope)}${scopedName(scope, name)}`,
  captureResult: (value) => `值: ${value.slice(0, VALUE_CUT)}`,
  captureFailure: (name, message) => [`📥 捕获 ${name}`, `❌ ${message}`],
  // js_exec
  jsStatus: (pos) => `执行JS操作 [${pos}]...`,
  jsSent: '⚡ JS操作',
  jsRunning: (code) => `执行中...\n${code.slice(0, CODE_CUT)}`,
  jsDone: '✅ 执行完成',
  jsFailure: (message) => `❌ 执行失败: ${message}`,
  // what js_exec code is told once its run has ended (reason: the run's final status)
  codeCallRefused: (reason, command) => `${reason}，不再执行命令: ${command}`,
  codeWriteRefused: (reason, name) => `${reason}，不再写入变量: ${name}`,
  // browser_js
  browserJsStatus: (pos) => `执行浏览器JS [${pos}]...`,
  browserJsSent: '🌐 浏览器JS',
  browserJsRunning: (code) => `执行中...\n${code.slice(0, CODE_CUT)}`,
  browserJsDone: (resultText) => `✅ 执行完成\n${resultText.slice(0, BROWSER_RESULT_CUT)}`,
  browserJsFailure: (message) => `❌ 执行失败: ${message}`,
  // find_element
  findStatus: (pos) => `查找元素 [${pos}]...`,
  findFailureSent: '🔎 查找元素',
  // command
  commandStatus: (pos) => `执行脚本命令 [${pos}]...`,
  commandSent: (label, sent) => `⚡ ${label}\n${sent}`,
  commandMissing: '❌ 步骤没有命令文本',
  failure: (message) => `❌ ${message}`,
});

// The multi-agent page's runner: status texts without positions, no output
// per loop round, a shorter condition entry and snapshot entry.
export const MULTI_AGENT_TEXTS = Object.freeze({
  ...RUN_TEXTS,
  emptyScript: '脚本为空',
  snapshotStatus: () => '执行快照...',
  snapshotSent: () => '📸 快照',
  snapshotResult: (resultText) => `${resultText.slice(0, SNAPSHOT_CUT)}...`,
  snapshotFailure: (command, message) => ['📸 快照', `❌ ${message}`],
  loopSent: (plan) => (plan.endless ? '🔄 循环 ∞ 无限次' : `🔄 循环 ${plan.count} 次`),
  loopStatus: (pos, plan) => `执行循环 - ${plan.endless ? '∞无限' : `${plan.count}次`}...`,
  loopRoundStatus: (plan, counter) => `循环第 ${round(plan, counter)} 次...`,
  loopRoundOutput: null,
  ifStatus: () => '执行判断...',
  conditionSent: (condition) => `🔍 判断: ${condition.slice(0, CONDITION_CUT)}`,
  conditionResult: (raw, verdict) => `原始返回: "${raw}" → 结果: ${verdict ? '✅ true' : '❌ false'}`,
  conditionStatus: null,
  ifFailure: (message) => ['🔍 判断', `❌ ${message}`],
  setvarStatus: null,
  setvarSaved: null,
  captureStatus: (pos, name) => `捕获 ${name}...`,
  findStatus: () => '查找元素...',
  commandStatus: (pos, label) => `执行 ${label}...`,
  commandSent: (label) => `⚡ ${label}`,
});
