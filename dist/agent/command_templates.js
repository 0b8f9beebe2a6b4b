// The function tree's data: tool items with their templates, the submenus
// with their variants, and the step items. DOM-free, so node tests read it too.
// Templates follow the tools and arguments of the pinned @playwright/mcp.

// A template: compact tool-call text, `name` first.
const call = (name, args = {}) => JSON.stringify({ name, arguments: args });

const SAMPLE_SITE = 'https://www.baidu.com';
const SECOND_ENGINE = 'https://www.bing.com';
const SAMPLE_EMAIL = 'user@example.com';

// A form field as the server takes it.
const field = (target, name, value, type = 'textbox') => ({ target, name, type, value });

// Opening one of these in the submenu shows the snapshot filter dialog.
export const snapshotFilterMarkers = Object.freeze([
  '__filter_ref__', '__filter_text__', '__filter_role__', '__filter_combo__',
]);

export function isSnapshotFilterMarker(text) {
  return snapshotFilterMarkers.includes(text);
}

// The 21 tool items in tree order.
export const toolItems = Object.freeze([
  { command: 'browser_navigate', label: '🌐 导航', submenu: true },
  { command: 'browser_click', label: '👆 点击', submenu: true },
  { command: 'browser_type', label: '⌨️ 输入文本', submenu: true },
  { command: 'browser_snapshot', label: '📸 页面快照', submenu: true },
  { command: 'browser_take_screenshot', label: '🖼️ 截图', submenu: true },
  { command: 'browser_fill_form', label: '📝 填写表单', submenu: true },
  { command: 'browser_evaluate', label: '🔧 执行JS', submenu: true },
  { command: 'browser_run_code_unsafe', label: '💻 运行代码', submenu: false },
  { command: 'browser_hover', label: '🖱️ 悬停', submenu: false },
  { command: 'browser_press_key', label: '🎹 按键', submenu: true },
  { command: 'browser_drag', label: '🖐️ 拖拽', submenu: false },
  { command: 'browser_console_messages', label: '📋 控制台消息', submenu: false },
  { command: 'browser_network_requests', label: '🌐 网络请求', submenu: false },
  { command: 'browser_wait_for', label: '⏳ 等待', submenu: true },
  { command: 'browser_tabs', label: '📑 标签页', submenu: true },
  { command: 'browser_close', label: '❌ 关闭', submenu: false },
  { command: 'browser_resize', label: '📐 调整窗口', submenu: false },
  { command: 'browser_handle_dialog', label: '💬 处理对话框', submenu: true },
  { command: 'browser_navigate_back', label: '⬅️ 后退', submenu: false },
  { command: 'browser_file_upload', label: '📁 上传文件', submenu: false },
  { command: 'browser_select_option', label: '📋 选择选项', submenu: false },
].map(Object.freeze));

// The 10 step items below the separator.
export const stepItems = Object.freeze([
  { stepType: 'loop', label: '🔄 循环' },
  { stepType: 'if', label: '🔍 条件判断' },
  { stepType: 'wait', label: '⏳ 等待' },
  { stepType: 'snapshot', label: '📸 快照' },
  { stepType: 'capture', label: '📥 捕获变量' },
  { stepType: 'setvar', label: '📦 设置变量' },
  { stepType: 'find_element', label: '🔎 查找元素' },
  { stepType: 'comment', label: '💬 注释' },
  { stepType: 'js_exec', label: '⚡ JS操作' },
  { stepType: 'browser_js', label: '🌐 浏览器JS' },
].map(Object.freeze));

export const commandTemplates = Object.freeze({
  browser_navigate: call('browser_navigate', { url: SAMPLE_SITE }),
  browser_click: call('browser_click', { target: "button[name='submit']" }),
  browser_type: call('browser_type', { target: "input[name='username']", text: '用户名' }),
  browser_snapshot: call('browser_snapshot'),
  browser_take_screenshot: call('browser_take_screenshot', { fullPage: true }),
  browser_fill_form: call('browser_fill_form', {
    fields: [
      field("input[name='username']", 'username', '用户'),
      field("input[name='password']", 'password', '茶杯'),
    ],
  }),
  browser_evaluate: call('browser_evaluate', { function: '() => { return document.title; }' }),
  browser_run_code_unsafe: call('browser_run_code_unsafe', { code: 'async (page) => { return await page.title(); }' }),
  browser_hover: call('browser_hover', { target: 'div.menu' }),
  browser_press_key: call('browser_press_key', { key: 'Enter' }),
  browser_drag: call('browser_drag', { startTarget: '#source', endTarget: '#target' }),
  browser_console_messages: call('browser_console_messages'),
  browser_network_requests: call('browser_network_requests'),
  browser_wait_for: call('browser_wait_for', { time: 2 }),
  browser_tabs: call('browser_tabs', { action: 'list' }),
  browser_close: call('browser_close'),
  browser_resize: call('browser_resize', { width: 1920, height: 1080 }),
  browser_handle_dialog: call('browser_handle_dialog', { accept: true }),
  browser_navigate_back: call('browser_navigate_back'),
  browser_file_upload: call('browser_file_upload', { paths: ['/path/to/file.txt'] }),
  browser_select_option: call('browser_select_option', { target: "select[name='country']", values: ['CN'] }),
});

// Per tool with a submenu: its entries in menu order.
export const submenuData = Object.freeze({
  browser_navigate: [
    { key: 'navigate_current', label: '当前页导航' },
    { key: 'navigate_new_tab', label: '新标签页打开' },
    { key: 'navigate_new_window', label: '新窗口打开' },
    { key: 'navigate_baidu', label: '百度' },
    { key: 'navigate_bing', label: 'Bing' },
  ],
  browser_click: [
    { key: 'click_ref', label: '📌 单击(ref)' },
    { key: 'click_single', label: '单击元素(CSS)' },
    { key: 'click_xpath', label: '单击元素(XPath)' },
    { key: 'click_double', label: '双击元素(CSS)' },
    { key: 'click_double_xpath', label: '双击元素(XPath)' },
    { key: 'click_css', label: '点击按钮(#id)' },
    { key: 'click_text', label: '按文本点击' },
    { key: 'click_button', label: '点击按钮' },
    { key: 'click_link', label: '点击链接' },
  ],
  browser_type: [
    { key: 'type_text_ref', label: '📌 输入文本(ref)' },
    { key: 'type_text', label: '输入文本(CSS)' },
    { key: 'type_text_xpath', label: '输入文本(XPath)' },
    { key: 'type_and_enter_ref', label: '📌 输入并回车(ref)' },
    { key: 'type_and_enter', label: '输入并回车(CSS)' },
    { key: 'type_and_enter_xpath', label: '输入并回车(XPath)' },
    { key: 'type_clear_ref', label: '📌 清空后输入(ref)' },
    { key: 'type_clear', label: '清空后输入(CSS)' },
    { key: 'type_clear_xpath', label: '清空后输入(XPath)' },
  ],
  browser_snapshot: [
    { key: 'snapshot_current', label: '当前快照' },
    { key: 'snapshot_focused', label: '聚焦元素快照' },
    { key: 'snapshot_ref', label: '快照(含ref)' },
    { key: 'snapshot_filter_ref', label: '🔍 筛选ref' },
    { key: 'snapshot_filter_text', label: '🔍 筛选文本' },
    { key: 'snapshot_filter_role', label: '🔍 筛选角色' },
    { key: 'snapshot_filter_combo', label: '🔍 组合筛选' },
  ],
  browser_take_screenshot: [
    { key: 'screenshot_viewport', label: '可视区域截图' },
    { key: 'screenshot_fullpage', label: '整页截图' },
    { key: 'screenshot_element_ref', label: '📌 元素截图(ref)' },
    { key: 'screenshot_element', label: '元素截图(CSS)' },
    { key: 'screenshot_element_xpath', label: '元素截图(XPath)' },
  ],
  browser_fill_form: [
    { key: 'fill_form_basic', label: '基本表单' },
    { key: 'fill_form_login', label: '登录表单' },
    { key: 'fill_form_search', label: '搜索表单' },
    { key: 'fill_form_register', label: '注册表单' },
  ],
  browser_evaluate: [
    { key: 'eval_expression', label: '执行表达式' },
    { key: 'eval_dom', label: '操作DOM' },
    { key: 'eval_async', label: '异步执行' },
    { key: 'eval_get_text', label: '获取文本' },
    { key: 'eval_get_attr', label: '获取属性' },
    { key: 'eval_scroll', label: '滚动页面' },
  ],
  browser_press_key: [
    { key: 'key_enter', label: 'Enter' },
    { key: 'key_tab', label: 'Tab' },
    { key: 'key_escape', label: 'Escape' },
    { key: 'key_backspace', label: 'Backspace' },
    { key: 'key_arrow_down', label: 'ArrowDown' },
    { key: 'key_arrow_up', label: 'ArrowUp' },
    { key: 'key_ctrl_a', label: 'Ctrl+A' },
    { key: 'key_ctrl_c', label: 'Ctrl+C' },
    { key: 'key_custom', label: '自定义按键' },
  ],
  browser_wait_for: [
    { key: 'wait_time', label: '等待时间' },
    { key: 'wait_element', label: '等待元素(CSS)' },
    { key: 'wait_element_xpath', label: '等待元素(XPath)' },
    { key: 'wait_navigation', label: '等待导航' },
    { key: 'wait_network_idle', label: '等待网络空闲' },
  ],
  browser_tabs: [
    { key: 'tabs_list', label: '列出标签页' },
    { key: 'tabs_new', label: '新建标签页' },
    { key: 'tabs_select', label: '选择标签页' },
    { key: 'tabs_close', label: '关闭标签页' },
  ],
  browser_handle_dialog: [
    { key: 'dialog_accept', label: '接受对话框' },
    { key: 'dialog_dismiss', label: '拒绝对话框' },
    { key: 'dialog_accept_text', label: '接受并输入文本' },
  ],
});
for (const entries of Object.values(submenuData)) {
  entries.forEach(Object.freeze);
  Object.freeze(entries);
}

const evaluate = (fn) => call('browser_evaluate', { function: fn });
const pressKey = (key) => call('browser_press_key', { key });

// The template (or snapshot filter marker) of each submenu entry, by key.
export const subCommandTemplates = Object.freeze({
  navigate_current: call('browser_navigate', { url: SAMPLE_SITE }),
  navigate_new_tab: call('browser_tabs', { action: 'new', url: SAMPLE_SITE }),
  navigate_new_window: call('browser_navigate', { url: SAMPLE_SITE }),
  navigate_baidu: call('browser_navigate', { url: SAMPLE_SITE }),
  navigate_bing: call('browser_navigate', { url: SECOND_ENGINE }),

  click_ref: call('browser_click', { ref: 'e110' }),
  click_single: call('browser_click', { target: "button[name='submit']" }),
  click_xpath: call('browser_click', { target: "xpath=//*[@id='page_tright']/tbody/tr[3]/td[2]/a" }),
  click_double: call('browser_click', { target: "button[name='submit']", doubleClick: true }),
  click_double_xpath: call('browser_click', { target: "xpath=//button[@name='submit']", doubleClick: true }),
  click_css: call('browser_click', { target: '#submit-btn' }),
  click_text: call('browser_click', { target: 'text=登录' }),
  click_button: call('browser_click', { target: "role=button[name='提交']" }),
  click_link: call('browser_click', { target: "role=link[name='更多']" }),

  type_text_ref: call('browser_type', { ref: 'e1', text: '用户名' }),
  type_text: call('browser_type', { target: "input[name='username']", text: '用户名' }),
  type_text_xpath: call('browser_type', { target: "xpath=//input[@name='username']", text: '用户名' }),
  type_and_enter_ref: call('browser_type', { ref: 'e1', text: '搜索内容', submit: true }),
  type_and_enter: call('browser_type', { target: "input[name='search']", text: '搜索内容', submit: true }),
  type_and_enter_xpath: call('browser_type', { target: "xpath=//input[@name='search']", text: '搜索内容', submit: true }),
  // Typing fills the field, replacing what it held.
  type_clear_ref: call('browser_type', { ref: 'e1', text: '新内容' }),
  type_clear: call('browser_type', { target: "input[name='username']", text: '新内容' }),
  type_clear_xpath: call('browser_type', { target: "xpath=//input[@name='username']", text: '新内容' }),

  // Every snapshot carries its refs.
  snapshot_current: call('browser_snapshot'),
  snapshot_focused: call('browser_snapshot'),
  snapshot_ref: call('browser_snapshot'),
  snapshot_filter_ref: '__filter_ref__',
  snapshot_filter_text: '__filter_text__',
  snapshot_filter_role: '__filter_role__',
  snapshot_filter_combo: '__filter_combo__',

  screenshot_viewport: call('browser_take_screenshot', { fullPage: false }),
  screenshot_fullpage: call('browser_take_screenshot', { fullPage: true }),
  screenshot_element_ref: call('browser_take_screenshot', { ref: 'e1' }),
  screenshot_element: call('browser_take_screenshot', { target: 'div.container' }),
  screenshot_element_xpath: call('browser_take_screenshot', { target: "xpath=//div[@class='container']" }),

  fill_form_basic: call('browser_fill_form', {
    fields: [
      field("input[name='username']", 'username', '用户'),
      field("input[name='password']", 'password', '茶杯'),
    ],
  }),
  fill_form_login: call('browser_fill_form', {
    fields: [
      field("input[name='email']", 'email', SAMPLE_EMAIL),
      field("input[name='password']", 'password', '茶杯847'),
    ],
  }),
  fill_form_search: call('browser_fill_form', {
    fields: [
      field("input[name='q']", 'q', '搜索关键词'),
      field("select[name='sort']", 'sort', 'relevance', 'combobox'),
    ],
  }),
  fill_form_register: call('browser_fill_form', {
    fields: [
      field("input[name='username']", 'username', '新用户'),
      field("input[name='email']", 'email', SAMPLE_EMAIL),
      field("input[name='password']", 'password', '茶杯847'),
      field("input[name='confirm_password']", 'confirm_password', '茶杯847'),
    ],
  }),

  eval_expression: evaluate('() => { return document.title; }'),
  eval_dom: evaluate("() => { const el = document.querySelector('h1'); return el ? el.textContent : 'not found'; }"),
  eval_async: evaluate("async () => { await new Promise(r => setTimeout(r, 1000)); return 'done'; }"),
  eval_get_text: evaluate("() => { const els = document.querySelectorAll('p'); return Array.from(els).map(e => e.textContent); }"),
  eval_get_attr: evaluate("() => { const el = document.querySelector('a'); return el ? el.href : 'not found'; }"),
  eval_scroll: evaluate("() => { window.scrollTo(0, document.body.scrollHeight); return 'scrolled'; }"),

  key_enter: pressKey('Enter'),
  key_tab: pressKey('Tab'),
  key_escape: pressKey('Escape'),
  key_backspace: pressKey('Backspace'),
  key_arrow_down: pressKey('ArrowDown'),
  key_arrow_up: pressKey('ArrowUp'),
  key_ctrl_a: pressKey('Control+a'),
  key_ctrl_c: pressKey('Control+c'),
  key_custom: pressKey('ArrowDown'),

  // The server waits for time, or for a text to appear or to go.
  wait_time: call('browser_wait_for', { time: 2 }),
  wait_element: call('browser_wait_for', { text: '结果区域' }),
  wait_element_xpath: call('browser_wait_for', { text: '结果区域', time: 10 }),
  wait_navigation: call('browser_wait_for', { textGone: '加载中' }),
  wait_network_idle: call('browser_wait_for', { time: 3 }),

  tabs_list: call('browser_tabs', { action: 'list' }),
  tabs_new: call('browser_tabs', { action: 'new', url: SAMPLE_SITE }),
  tabs_select: call('browser_tabs', { action: 'select', index: 0 }),
  tabs_close: call('browser_tabs', { action: 'close', index: 0 }),

  dialog_accept: call('browser_handle_dialog', { accept: true }),
  dialog_dismiss: call('browser_handle_dialog', { accept: false }),
  dialog_accept_text: call('browser_handle_dialog', { accept: true, promptText: '确认内容' }),
});
