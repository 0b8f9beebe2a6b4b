// The editor's ready-made steps: the defaults of every step kind, the steps
// the toolbar appends, the container's added step and the example script.
// Sample tool-call texts are built with JSON.stringify, so they are valid JSON.

import { DEFAULT_SNAPSHOT_COMMAND } from './steps.js';

const call = (name, args = {}) => JSON.stringify({ name, arguments: args });
const logCall = (text) => call('browser_evaluate', { function: `console.log(${JSON.stringify(text)});` });
const plainLogCall = (text) => call('browser_evaluate', { function: `console.log(${JSON.stringify(text)})` });

const SEARCH_HOME = 'https://www.baidu.com';
const SEARCH_NAME = '百度';

export const KIND_LABELS = Object.freeze({
  loop: '循环', if: '条件判断', wait: '等待', snapshot: '快照', capture: '捕获变量', setvar: '设置变量',
  find_element: '查找元素', comment: '注释', js_exec: 'JS操作', browser_js: '浏览器JS',
});

export const DIALOG_ICONS = Object.freeze({
  loop: '🔄', if: '🔍', wait: '⏳', snapshot: '📸', capture: '📥', setvar: '📦',
  find_element: '🔎', comment: '💬', js_exec: '⚡', browser_js: '🌐',
});

export function kindLabel(kind) {
  return Object.hasOwn(KIND_LABELS, kind) ? KIND_LABELS[kind] : String(kind);
}

// Fields of a new step of each kind, as drag and drop makes it.
const NEW_STEP_FIELDS = Object.freeze({
  loop: () => ({ times: 3, steps: [] }),
  if: () => ({ condition: '', steps: [], elseSteps: [] }),
  wait: () => ({ seconds: 2, secondsMax: '' }),
  snapshot: () => ({ description: '' }),
  capture: () => ({ varName: 'result', scope: 'task', command: '' }),
  setvar: () => ({ varName: '', varValue: '', scope: 'task' }),
  find_element: () => ({ filters: {}, varName: 'foundRef' }),
  comment: () => ({ text: '' }),
  js_exec: () => ({ code: '' }),
  browser_js: () => ({ code: '' }),
});

// A new step of a kind with its defaults, or null for a kind not made this way.
export function createStepByType(kind) {
  if (!Object.hasOwn(NEW_STEP_FIELDS, kind)) return null;
  return { type: kind, ...NEW_STEP_FIELDS[kind](), async: false, status: '' };
}

export function commandStep(command, extra = {}) {
  return { type: 'command', command, ...extra, status: '' };
}

// The step that a container's "+" appends to its body.
export function containerAddedStep() {
  return commandStep(plainLogCall('步骤'));
}

const JS_EXEC_SAMPLE = [
  '// 可用变量: scriptVars(任务@.), localVars(局部@@.), globalVars(全局@@@.)',
  '// 示例：设置任务变量',
  'scriptVars.myVar = "hello";',
  '',
  '// 示例：读取变量',
  'let val = scriptVars.foo;',
  '',
  '// 示例：根据当前时间设置变量',
  'const hour = new Date().getHours();',
  'scriptVars.isMorning = hour >= 6 && hour < 12 ? "true" : "false";',
].join('\n');

const BROWSER_JS_SAMPLE = [
  '// 在浏览器端执行的JS代码',
  '// 可直接操作DOM、window、document',
  'var title = document.title;',
  'console.log("页面标题:", title);',
].join('\n');

// The toolbar's steps by kind, with the status line each one sets.
export const TOOLBAR_STEPS = Object.freeze({
  wait: {
    status: '等待步骤已添加到脚本区',
    make: () => ({ type: 'wait', seconds: 2, secondsMax: '', async: false, status: '' }),
  },
  snapshot: {
    status: '快照步骤已添加到脚本区',
    make: () => ({ type: 'snapshot', command: DEFAULT_SNAPSHOT_COMMAND, description: '获取页面快照', status: '' }),
  },
  loop: {
    status: '循环步骤已添加到脚本区',
    make: () => ({ type: 'loop', times: 3, timesMax: '', steps: [commandStep(logCall('循环执行'))], status: '' }),
  },
  if: {
    status: '判断步骤已添加到脚本区',
    make: () => ({
      type: 'if',
      condition: `document.title.includes(${JSON.stringify(SEARCH_NAME)})`,
      steps: [commandStep(logCall(`是${SEARCH_NAME}页面`))],
      elseSteps: [commandStep(logCall(`不是${SEARCH_NAME}页面`))],
      status: '',
    }),
  },
  capture: {
    status: '捕获步骤已添加到脚本区',
    make: () => ({
      type: 'capture', varName: 'result', scope: 'task',
      command: call('browser_evaluate', { function: '(function() { return document.title; })()' }), status: '',
    }),
  },
  js_exec: {
    status: 'JS操作步骤已添加到脚本区',
    make: () => ({ type: 'js_exec', code: JS_EXEC_SAMPLE, status: '' }),
  },
  browser_js: {
    status: '浏览器JS步骤已添加到脚本区',
    make: () => ({ type: 'browser_js', code: BROWSER_JS_SAMPLE, status: '' }),
  },
});

const EXAMPLE_SCRIPT = [
  { type: 'command', command: call('browser_navigate', { url: SEARCH_HOME }) },
  { type: 'wait', seconds: 2 },
  { type: 'snapshot', command: DEFAULT_SNAPSHOT_COMMAND },
  {
    type: 'loop',
    times: 3,
    steps: [
      { type: 'command', command: plainLogCall('循环执行') },
      { type: 'wait', seconds: 1 },
      {
        type: 'if',
        condition: 'Math.random() > 0.5',
        steps: [{ type: 'command', command: plainLogCall('随机数大于0.5') }],
        elseSteps: [{ type: 'command', command: plainLogCall('随机数小于等于0.5') }],
      },
    ],
  },
  {
    type: 'if',
    condition: `document.title.includes('${SEARCH_NAME}')`,
    steps: [
      { type: 'command', command: plainLogCall(`这是${SEARCH_NAME}页面`) },
      { type: 'loop', times: 2, steps: [{ type: 'command', command: plainLogCall(`在${SEARCH_NAME}页面内循环`) }] },
    ],
    elseSteps: [{ type: 'command', command: plainLogCall(`不是${SEARCH_NAME}页面`) }],
  },
];

export function getScriptSourceExample() {
  return JSON.stringify(EXAMPLE_SCRIPT, null, 2);
}
