'use strict';
// The seeded examples: every tool call they make fits the pinned server's
// schemas once references are resolved, every piece of code they carry
// compiles, and the seeding stores only what the library lacks.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  SEEDINGS, SEARCH_EXAMPLE_NAME, MONITOR_EXAMPLE_NAME, exampleSteps, exampleContent, seedExamples,
} = require('../../dist/common/example_scripts.js');
const { isScript } = require('../../dist/common/steps.js');
const { prepareCommandText } = require('../../dist/common/tool_args.js');
const { referenceLookup } = require('../../dist/common/variables.js');
const { spliceCommandText, spliceText } = require('../../dist/common/splice.js');
const { wrapBrowserCode } = require('../../dist/common/step_actions.js');
const { schemaProblems } = require('./mcp_fixtures.js');

const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

const ALL = [
  ...SEEDINGS.agentDefaults.entries, ...SEEDINGS.agentVariables.entries,
].map((entry) => [entry.name, 'agent']).concat(SEEDINGS.agentEx.entries.map((entry) => [entry.name, 'agent_ex']));

// Every step at every depth.
function* walk(steps) {
  for (const step of steps) {
    yield step;
    for (const list of ['steps', 'elseSteps']) if (Array.isArray(step[list])) yield* walk(step[list]);
  }
}

// Stores where every reference of the examples resolves, the element
// searches' handles included.
function sampleStores() {
  const task = { 'searchInput.__ref': 'e4', 'searchBtn.__ref': 'e5', 'abcLink.__ref': 'e9' };
  const proxy = (store) => new Proxy(store, {
    get: (target, key) => (typeof key === 'string' && !(key in target) && !key.includes('.') ? '1' : target[key]),
    has: (target, key) => typeof key === 'string' && (key in target || !key.includes('.')),
    getOwnPropertyDescriptor: (target, key) => (key in target
      ? Reflect.getOwnPropertyDescriptor(target, key)
      : { value: '1', writable: true, enumerable: true, configurable: true }),
  });
  return {
    task: proxy(Object.assign(task, { searchInput: 'e4', searchBtn: 'e5', abcLink: 'e9' })),
    local: proxy({}),
    global: proxy({}),
  };
}

test('fourteen distinct examples; each seeded content is a script that keeps its references as written', () => {
  assert.equal(SEEDINGS.agentDefaults.entries.length + SEEDINGS.agentVariables.entries.length, 11);
  assert.equal(SEEDINGS.agentEx.entries.length, 5);
  for (const [name, page] of ALL) {
    const content = exampleContent(name, page);
    const steps = JSON.parse(content);
    assert.ok(isScript(steps), name);
    assert.equal(content, JSON.stringify(steps, null, 2));
    for (const step of walk(steps)) {
      assert.equal(step.status, '', `${name}: status`);
      assert.equal('async' in step, false, `${name}: async`);
    }
  }
  assert.match(exampleContent('变量前缀完整演示', 'agent'), /\$\{@\.userName\}/);
  const print = (page) => exampleSteps('打印变量示例', { page }).filter((step) => step.type === 'comment').length;
  assert.equal(print('agent'), print('agent_ex') + 1);
});

test('every tool call fits the pinned server once references are resolved and refs rewritten', () => {
  const stores = sampleStores();
  const options = { ...referenceLookup(stores), dollarBraceForm: true };
  let calls = 0;
  for (const [name, page] of ALL) {
    for (const step of walk(exampleSteps(name, { page }))) {
      if (step.type !== 'command' && step.type !== 'capture') continue;
      const sent = JSON.parse(prepareCommandText(step.command, options));
      assert.deepEqual(Object.keys(sent), ['name', 'arguments'], `${name}: ${step.command}`);
      const problems = schemaProblems(sent);
      assert.ok(problems.tool, `${name}: no tool ${sent.name}`);
      assert.deepEqual([problems.missing, problems.unknown, problems.invalid], [[], [], []], `${name}: ${step.command}`);
      calls++;
    }
  }
  assert.ok(calls > 40);
});

test('every function text, condition and piece of code compiles after splicing', () => {
  const { resolve } = referenceLookup(sampleStores());
  const compileExpression = (text, label) => assert.doesNotThrow(() => new Function(`return (${text});`), label);
  for (const [name, page] of ALL) {
    for (const step of walk(exampleSteps(name, { page }))) {
      const label = `${name}: ${step.type}`;
      if (step.type === 'command' || step.type === 'capture') {
        const fn = JSON.parse(spliceCommandText(step.command, resolve)).arguments.function;
        if (fn !== undefined) compileExpression(fn, label);
      } else if (step.type === 'if') {
        compileExpression(spliceCommandText(step.condition, resolve), label);
      } else if (step.type === 'browser_js') {
        compileExpression(wrapBrowserCode(spliceText(step.code, resolve)), label);
      } else if (step.type === 'js_exec') {
        assert.doesNotThrow(() => new AsyncFunction('scriptVars', 'localVars', 'globalVars', step.code), label);
      }
    }
  }
});

test('the search example finds the box and button by id and its condition quotes the domain', () => {
  const steps = exampleSteps(SEARCH_EXAMPLE_NAME);
  const searches = steps.filter((step) => step.type === 'find_element').map((step) => [step.varName, step.filters]);
  assert.deepEqual(searches, [
    ['searchInput', { role: 'textbox', id: 'kw' }], ['searchBtn', { text: '百度一下', id: 'su' }],
    ['abcLink', { role: 'link', text: 'abc.com' }],
  ]);
  assert.match(steps.find((step) => step.type === 'if').condition, /"abc\.com"/);
  assert.equal(JSON.parse(steps[0].command).arguments.url, 'https://www.baidu.com');
});

// A library in memory behind the three script commands the seeding calls.
function fakeLibrary(names = [], { failOn } = {}) {
  const saved = new Map(names.map((name) => [name, '[]']));
  const calls = [];
  const invoke = async (command, args) => {
    calls.push(command);
    if (command === 'db_init') return '数据库已初始化';
    if (command === 'db_list_scripts') return JSON.stringify([...saved.keys()].map((name) => ({ name })));
    if (command === 'db_save_script') {
      if (args.name === failOn) throw new Error('磁盘已满');
      assert.deepEqual(Object.keys(args), ['name', 'content']);
      saved.set(args.name, args.content);
      return `脚本 '${args.name}' 已保存`;
    }
    throw new Error(`unexpected ${command}`);
  };
  return { invoke, saved, calls };
}

function quietLogger() {
  const lines = [];
  return { lines, log: (...parts) => lines.push(parts.join(' ')), error: (...parts) => lines.push(parts.join(' ')) };
}

test('seeding table: fresh library, after the other page, edited examples left alone, failures end the step', async () => {
  const cases = [
    { label: 'fresh agent page', start: [], seedings: ['agentDefaults', 'agentVariables'], total: 11 },
    { label: 'agent page, then multi-agent page', start: [], seedings: ['agentDefaults', 'agentVariables', 'agentEx'], total: 12, lastAdds: [MONITOR_EXAMPLE_NAME] },
    { label: 'multi-agent page first', start: [], seedings: ['agentEx'], total: 5 },
    {
      label: 'multi-agent page, then agent page: no search example in a library that holds scripts',
      start: [], seedings: ['agentEx', 'agentDefaults', 'agentVariables'], total: 11,
      absent: [SEARCH_EXAMPLE_NAME],
    },
    { label: 'a user script keeps the search example out', start: ['我的脚本'], seedings: ['agentDefaults'], total: 5, absent: [SEARCH_EXAMPLE_NAME] },
  ];
  for (const c of cases) {
    const library = fakeLibrary(c.start);
    let added = [];
    for (const key of c.seedings) added = await seedExamples(library.invoke, SEEDINGS[key], quietLogger());
    assert.equal(library.saved.size, c.total, c.label);
    for (const name of c.absent ?? []) assert.equal(library.saved.has(name), false, c.label);
    if (c.lastAdds) assert.deepEqual(added, c.lastAdds, c.label);
  }

  const edited = fakeLibrary(['时间判断示例']);
  const logger = quietLogger();
  await seedExamples(edited.invoke, SEEDINGS.agentDefaults, logger);
  assert.equal(edited.saved.get('时间判断示例'), '[]');
  assert.deepEqual(logger.lines, ['测试发送js脚本示例已创建', '本地时间判断示例 已创建', '随机循环和变量测试 已创建']);

  const failing = fakeLibrary([], { failOn: '打印变量示例' });
  const failLog = quietLogger();
  const stored = await seedExamples(failing.invoke, SEEDINGS.agentVariables, failLog);
  assert.deepEqual(stored, ['设置变量示例']);
  assert.deepEqual(failing.calls, ['db_init', 'db_list_scripts', 'db_save_script', 'db_save_script']);
  assert.match(failLog.lines.at(-1), /^初始化变量示例脚本失败: Error: 磁盘已满/);
});
