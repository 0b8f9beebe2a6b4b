// The example scripts that both pages store when they start, and the rule by
// which they are stored: only names the library lacks, each save awaited, a
// failed save ending that seeding. The examples drive the search engine's
// home page (input `kw`, button `su`).

export const SEARCH_HOME = 'https://www.baidu.com';
export const SEARCH_EXAMPLE_NAME = '百度搜索示例';
export const MONITOR_EXAMPLE_NAME = '百度读取源码与输入框监控';
const SAMPLE_DOMAIN = 'abc.com';
const SAMPLE_NAME = '张三';

const tool = (name, args = {}) => JSON.stringify({ name, arguments: args });
const command = (name, args) => ({ type: 'command', command: tool(name, args), status: '' });
const openSearchPage = () => command('browser_navigate', { url: SEARCH_HOME });
const evaluate = (fn) => command('browser_evaluate', { function: fn });
const wait = (seconds, secondsMax) =>
  (secondsMax === undefined ? { type: 'wait', seconds, status: '' } : { type: 'wait', seconds, secondsMax, status: '' });
const comment = (text) => ({ type: 'comment', text, status: '' });
const setvar = (scope, varName, varValue) => ({ type: 'setvar', varName, varValue, scope, status: '' });
const capture = (scope, varName, fn) =>
  ({ type: 'capture', varName, scope, command: tool('browser_evaluate', { function: fn }), status: '' });
const loop = (times, steps, timesMax) =>
  (timesMax === undefined ? { type: 'loop', times, steps, status: '' } : { type: 'loop', times, timesMax, steps, status: '' });
const branch = (condition, steps, elseSteps) => ({ type: 'if', condition, steps, elseSteps, status: '' });
const findElement = (filters, varName) => ({ type: 'find_element', filters, varName, status: '' });
const jsExec = (code) => ({ type: 'js_exec', code, status: '' });
const browserJs = (code) => ({ type: 'browser_js', code, status: '' });

// A function text for the browser that logs a message and returns it.
const logAndReturn = (expression) => `() => { const msg = ${expression}; console.log(msg); return msg; }`;
const localTime = 'new Date().toLocaleTimeString()';
// A condition on the time of day, from `from` up to but not including `to`, as minutes after midnight.
const timeWindow = (from, to) =>
  `() => { const now = new Date(); const m = now.getHours() * 60 + now.getMinutes(); return m >= ${from} && m < ${to} ? 'true' : 'false'; }`;

function searchExample() {
  const hasLink = `() => Array.from(document.querySelectorAll('a')).some((a) => a.href.includes("${SAMPLE_DOMAIN}")) ? 'true' : 'false'`;
  return [
    openSearchPage(), wait(2),
    findElement({ role: 'textbox', id: 'kw' }, 'searchInput'),
    command('browser_type', { ref: '$searchInput', text: 'abc' }), wait(1),
    findElement({ text: '百度一下', id: 'su' }, 'searchBtn'),
    command('browser_click', { ref: '$searchBtn' }), wait(3), command('browser_snapshot'),
    findElement({ role: 'link', text: SAMPLE_DOMAIN }, 'abcLink'),
    branch(hasLink, [
      evaluate(`() => { const link = Array.from(document.querySelectorAll('a')).find((a) => a.href.includes("${SAMPLE_DOMAIN}")); return link ? link.outerHTML : '未找到'; }`),
      command('browser_click', { ref: '$abcLink' }), wait(3), command('browser_snapshot'),
      evaluate("() => Array.from(document.querySelectorAll('a')).map((a) => a.href).join('\\n')"),
    ], [
      evaluate(logAndReturn(`'未找到包含 ${SAMPLE_DOMAIN} 的链接'`)),
    ]),
  ];
}

function hostTimerExample() {
  const every = (seconds) => `setInterval(() => console.log('定时输出: ' + new Date().toLocaleTimeString()), ${seconds * 1000});`;
  const byHour = (early, late, name) =>
    `if (hour >= 1 && hour < 2) { ${every(early)} } else if (hour >= 2 && hour < 3) { ${every(late)} } else { console.log('${name}: 当前不在1-3点之间'); }`;
  const code = [
    '() => {',
    "const host = location.hostname; const hour = new Date().getHours();",
    "const msg = '域名: ' + host + ', 当前时间: ' + new Date().toLocaleString(); console.log(msg);",
    `if (host.includes('baidu')) { ${byHour(10, 20, '百度')} }`,
    `else if (host.includes('qq.com')) { ${byHour(100, 200, 'QQ')} }`,
    "else { console.log('当前域名既不是百度也不是QQ'); }",
    'return msg; }',
  ].join(' ');
  return [loop(-1, [openSearchPage(), wait(2), evaluate(code), wait(60)])];
}

function hourExample({ from, to, trueText, logTrue }) {
  const message = (text) => `'${text}' + ${localTime}`;
  return [loop(-1, [
    branch(timeWindow(from, to),
      [evaluate(logTrue ? logAndReturn(message(trueText)) : `() => ${message(trueText)}`)],
      [evaluate(logTrue ? logAndReturn(message('其他时间：')) : `() => ${message('其他时间：')}`)]),
    wait(60),
  ])];
}

function randomLoopExample() {
  return [
    comment('这个示例演示随机循环、变量等待和时间判断'),
    comment('1. 设置变量（@.=任务变量，@@.=局部变量，@@@.=全局变量）'),
    setvar('task', 'baseWaitTime', '1'), setvar('task', 'maxWaitTime', '3'),
    setvar('local', 'minLoopCount', '2'), setvar('local', 'maxLoopCount', '5'),
    openSearchPage(), wait('${@.baseWaitTime}'),
    comment('2. 根据当前小时数设置循环次数'),
    branch(timeWindow(6 * 60, 12 * 60),
      [setvar('task', 'dynamicWaitTime', '1'), setvar('task', 'dynamicLoopMin', '2'), setvar('task', 'dynamicLoopMax', '3')],
      [setvar('task', 'dynamicWaitTime', '2'), setvar('task', 'dynamicLoopMin', '3'), setvar('task', 'dynamicLoopMax', '6')]),
    comment('3. 随机循环测试'),
    loop('${@.dynamicLoopMin}', [
      evaluate(logAndReturn(`'循环执行时间: ' + ${localTime}`)),
      wait('${@.baseWaitTime}', '${@.maxWaitTime}'),
    ], '${@.dynamicLoopMax}'),
    comment('测试完成！'),
  ];
}

function setVariablesExample() {
  return [
    comment('这个示例演示如何设置和使用各种作用域的变量'),
    openSearchPage(), wait(2),
    comment('1. 设置任务变量（仅当前任务可用）'), setvar('task', 'taskVar', '这是一个任务变量的值'),
    comment('2. 设置局部变量（页面内所有任务共享）'), setvar('local', 'localVar', '这是一个局部变量的值'),
    comment('3. 设置全局变量（所有页面共享）'), setvar('global', 'globalVar', '这是一个全局变量的值'),
    comment('4. 从页面捕获变量'),
    capture('task', 'pageTitle', '() => document.title'),
    capture('local', 'currentUrl', '() => location.href'),
    comment('5. 变量设置完成！'),
  ];
}

function printVariablesExample({ prefixNote }) {
  return [
    comment('这个示例演示如何在脚本中引用和打印变量'),
    ...(prefixNote ? [comment('变量前缀: @.=任务变量, @@.=局部变量, @@@.=全局变量')] : []),
    openSearchPage(), wait(2),
    comment('先设置一些变量'),
    setvar('task', 'myName', SAMPLE_NAME), setvar('local', 'myAge', '25'), setvar('global', 'greeting', '你好，世界！'),
    capture('task', 'pageTitle', '() => document.title'),
    comment('1. 使用 ${@.变量名} 格式在命令中引用任务变量'),
    evaluate(logAndReturn("'姓名: ${@.myName}, 年龄: ${@@.myAge}, 问候: ${@@@.greeting}'")),
    comment('2. 使用捕获到的页面标题变量'),
    evaluate("() => '当前页面标题: ${@.pageTitle}'"),
    comment('3. 在条件判断中使用变量'),
    branch(`() => '\${@.myName}' === '${SAMPLE_NAME}' ? 'true' : 'false'`,
      [evaluate("() => '验证成功! 姓名确实是: ${@.myName}'")],
      [evaluate(`() => '姓名不是${SAMPLE_NAME}，而是: \${@.myName}'`)]),
    comment('变量打印示例完成！'),
  ];
}

function prefixDemoExample() {
  const timeGreeting = [
    'const hour = new Date().getHours();',
    "scriptVars.timeGreeting = hour < 12 ? '早上好' : hour < 18 ? '下午好' : '晚上好';",
    'scriptVars.hourNow = String(hour);',
  ].join('\n');
  return [
    comment('=== 变量前缀完整演示 ==='),
    comment('变量前缀规则: @.=任务变量, @@.=局部变量, @@@.=全局变量'),
    comment('不带前缀的${变量名}按优先级查找: 任务>局部>全局'),
    openSearchPage(), wait(2),
    comment('--- 第一部分: 用setvar设置三种作用域变量 ---'),
    setvar('task', 'userName', SAMPLE_NAME), setvar('local', 'userAge', '18'), setvar('global', 'appName', 'Quorvatellix'),
    comment('--- 第二部分: 用capture从页面捕获变量 ---'),
    capture('task', 'pageHeading', "() => { const el = document.getElementById('su'); return el ? el.value : '未找到'; }"),
    comment('--- 第三部分: 引用任务变量 ---'), evaluate("() => '任务变量: ${@.userName}'"),
    comment('--- 第四部分: 引用局部变量 ---'), evaluate("() => '局部变量: ${@@.userAge}'"),
    comment('--- 第五部分: 引用全局变量 ---'), evaluate("() => '全局变量: ${@@@.appName}'"),
    comment('--- 第六部分: 混合引用 ---'), evaluate("() => '${@.userName}今年${@@.userAge}岁，使用${@@@.appName}'"),
    comment('--- 第七部分: 不带前缀按优先级查找 ---'), evaluate("() => '不带前缀: ${userName}, ${userAge}, ${appName}'"),
    comment('--- 第八部分: 条件判断中使用变量 ---'),
    branch(`() => '\${@.userName}' === '${SAMPLE_NAME}' ? 'true' : 'false'`,
      [evaluate("() => '✅ 用户名验证通过: ${@.userName}'")],
      [evaluate("() => '❌ 用户名不匹配'")]),
    comment('--- 第九部分: 用js_exec计算变量 ---'),
    jsExec(timeGreeting),
    evaluate("() => '${@.timeGreeting}，现在是${@.hourNow}点'"),
    comment('--- 第十部分: 变量控制循环次数和等待时间 ---'),
    setvar('task', 'waitSec', '1'), setvar('task', 'loopTimes', '2'),
    loop('${@.loopTimes}', [
      evaluate("() => { window.__demoLoop = (window.__demoLoop || 0) + 1; return '循环第' + window.__demoLoop + '次 - ${@.userName}'; }"),
      wait('${@.waitSec}'),
    ]),
    comment('=== 演示完成！==='),
  ];
}

function timeSlotWaitExample() {
  const code = [
    'const now = new Date();',
    'const t = now.getHours() * 100 + now.getMinutes();',
    "scriptVars.currentTime = now.getHours() + ':' + String(now.getMinutes()).padStart(2, '0');",
    'let seconds = 10;',
    'if (t >= 155 && t < 210) seconds = 20;',
    'else if (t >= 210 && t < 230) seconds = 30;',
    'else if (t >= 230 && t < 300) seconds = 60;',
    'else if (t >= 355 && t < 410) seconds = 20;',
    'else if (t >= 410 && t < 430) seconds = 30;',
    'else if (t >= 430 && t < 500) seconds = 60;',
    'scriptVars.waitSeconds = String(seconds);',
  ].join('\n');
  return [
    comment('规则: 根据当前时间段决定等待时长'),
    comment('1:55-2:10→等20秒, 2:10-2:30→等30秒, 2:30-3:00→等60秒'),
    comment('3:55-4:10→等20秒, 4:10-4:30→等30秒, 4:30-5:00→等60秒'),
    comment('其他时间→等10秒后重新检查'),
    openSearchPage(), wait(2),
    loop(-1, [
      comment('用js_exec计算当前时间段和等待秒数'),
      jsExec(code),
      evaluate("() => { const msg = '当前时间: ${@.currentTime}, 将等待: ${@.waitSeconds}秒'; console.log(msg); document.title = msg; return msg; }"),
      wait('${@.waitSeconds}'),
    ]),
  ];
}

function globalVariablesExample() {
  return [
    comment('=== JS修改全局变量示例 ==='),
    comment('js_exec在应用端本地执行，可直接操作globalVars/localVars/scriptVars'),
    comment('browser_evaluate在浏览器端执行，无法访问应用端变量'),
    openSearchPage(), wait(2),
    jsExec("globalVars.appName = 'Quorvatellix';\nglobalVars.version = '2.0';\nglobalVars.author = '开发者';"),
    jsExec("const hour = new Date().getHours();\nglobalVars.timePeriod = hour < 12 ? '上午' : hour < 18 ? '下午' : '晚上';\nglobalVars.currentHour = String(hour);"),
    evaluate(logAndReturn("'应用名: ${@@@.appName}, 版本: ${@@@.version}, 作者: ${@@@.author}'")),
    evaluate(logAndReturn("'当前时段: ${@@@.timePeriod}, 小时: ${@@@.currentHour}'")),
    jsExec("globalVars.appName = globalVars.appName + '-Pro';\nglobalVars.visitCount = String(Number(globalVars.visitCount || '0') + 1);"),
    evaluate(logAndReturn("'修改后: ${@@@.appName}, 访问次数: ${@@@.visitCount}'")),
    branch("'${@@@.timePeriod}' === '上午'",
      [setvar('global', 'greeting', '早上好！新的一天开始了')],
      [branch("'${@@@.timePeriod}' === '下午'",
        [setvar('global', 'greeting', '下午好！继续加油')],
        [setvar('global', 'greeting', '晚上好！注意休息')])]),
    evaluate("() => { const msg = '${@@@.greeting}'; console.log(msg); document.title = msg; return msg; }"),
    comment('=== 示例完成！==='),
  ];
}

function browserJsExample() {
  return [
    comment('=== 浏览器JS示例 ==='),
    comment('与js_exec的区别：js_exec在应用端本地执行，browser_js在浏览器端执行'),
    openSearchPage(), wait(2),
    comment('1. 获取页面标题'), browserJs('return document.title;'),
    comment('2. 滚动到底部'), browserJs("window.scrollTo(0, document.body.scrollHeight);\nreturn '已滚动到底部';"),
    comment('3. 获取前5个链接'),
    browserJs("return Array.from(document.querySelectorAll('a')).slice(0, 5)\n  .map((a) => a.textContent.trim() + ' -> ' + a.href).join('\\n');"),
    comment('4. 修改页面背景色'), browserJs("document.body.style.background = '#f0f8ff';\nreturn '背景色已修改';"),
    comment('5. 支持变量引用（${变量名}会被替换为实际值）'),
    setvar('task', 'searchText', 'Playwright'),
    browserJs("var input = document.getElementById('kw');\nif (!input) return '未找到输入框';\ninput.value = '${@.searchText}';\nreturn '已输入: ${@.searchText}';"),
    comment('=== 示例完成！==='),
  ];
}

function monitorExample() {
  return [
    openSearchPage(), wait(3),
    evaluate("() => { const html = document.documentElement.outerHTML; console.log('页面源码长度: ' + html.length); console.log(html.substring(0, 500)); return '页面源码长度: ' + html.length + ', 前500字符已打印'; }"),
    loop(-1, [
      evaluate(logAndReturn("'输入框内容: [' + (document.getElementById('kw') ? document.getElementById('kw').value : '(输入框不存在)') + ']'")),
      wait(3),
    ]),
  ];
}

const EXAMPLES = Object.freeze({
  [SEARCH_EXAMPLE_NAME]: searchExample,
  测试发送js脚本: hostTimerExample,
  时间判断示例: () => hourExample({ from: 60, to: 360, trueText: '1-6：', logTrue: true }),
  本地时间判断示例: () => hourExample({ from: 90, to: 390, trueText: '1:30-6:30：', logTrue: false }),
  随机循环和变量测试: randomLoopExample,
  设置变量示例: setVariablesExample,
  打印变量示例: () => printVariablesExample({ prefixNote: true }),
  变量前缀完整演示: prefixDemoExample,
  时间段判断等待示例: timeSlotWaitExample,
  JS修改全局变量示例: globalVariablesExample,
  浏览器JS示例: browserJsExample,
  [MONITOR_EXAMPLE_NAME]: monitorExample,
});

// The steps of an example by name; the multi-agent page's print example lacks the prefix note.
export function exampleSteps(name, { page = 'agent' } = {}) {
  if (name === '打印变量示例' && page === 'agent_ex') return printVariablesExample({ prefixNote: false });
  return EXAMPLES[name]();
}

const created = (name) => `${name} 已创建`;
const announced = (name) => `示例脚本已创建: ${name}`;

// Each seeding: whether it calls db_init first, its entries in order (an
// entry may be stored only into an empty library), and its console texts.
export const SEEDINGS = Object.freeze({
  agentDefaults: {
    page: 'agent',
    init: false,
    entries: [
      { name: SEARCH_EXAMPLE_NAME, onlyIntoEmpty: true, line: () => '默认示例脚本已创建' },
      { name: '测试发送js脚本', line: () => '测试发送js脚本示例已创建' },
      { name: '时间判断示例', line: created },
      { name: '本地时间判断示例', line: created },
      { name: '随机循环和变量测试', line: created },
    ],
    failureLine: '初始化默认脚本失败:',
  },
  agentVariables: {
    page: 'agent',
    init: true,
    entries: ['设置变量示例', '打印变量示例', '变量前缀完整演示', '时间段判断等待示例', 'JS修改全局变量示例', '浏览器JS示例']
      .map((name) => ({ name, line: announced })),
    failureLine: '初始化变量示例脚本失败:',
  },
  agentEx: {
    page: 'agent_ex',
    init: true,
    entries: [MONITOR_EXAMPLE_NAME, '设置变量示例', '打印变量示例', '时间判断示例', '本地时间判断示例']
      .map((name) => ({ name, line: announced })),
    failureLine: '初始化默认脚本失败:',
  },
});

export const exampleContent = (name, page) => JSON.stringify(exampleSteps(name, { page }), null, 2);

// Stores the examples of one seeding that the library lacks, one save after
// the other. Never rejects: a failure is logged and ends the seeding.
// Resolves with the names stored.
export async function seedExamples(invoke, seeding, logger = console) {
  const stored = [];
  try {
    if (seeding.init) await invoke('db_init');
    const rows = JSON.parse(await invoke('db_list_scripts'));
    const names = new Set(Array.isArray(rows) ? rows.map((row) => row?.name) : []);
    for (const entry of seeding.entries) {
      if (entry.onlyIntoEmpty ? names.size > 0 : names.has(entry.name)) continue;
      await invoke('db_save_script', { name: entry.name, content: exampleContent(entry.name, seeding.page) });
      stored.push(entry.name);
      logger.log(entry.line(entry.name));
    }
  } catch (error) {
    logger.error(seeding.failureLine, error);
  }
  return stored;
}
