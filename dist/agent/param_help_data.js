// Parameter help of the command panel: per tool, its parameters and complete
// examples, as the pinned MCP server takes them. DOM-free.

const SAMPLE_SITE = 'https://www.baidu.com';

const example = (title, name, args) => ({ title, code: JSON.stringify({ name, arguments: args }) });

const HELP = {
  browser_navigate: {
    params: [
      { name: 'url', type: 'string', required: true, format: SAMPLE_SITE, description: '要导航的URL地址' },
    ],
    examples: [
      example('简单示例', 'browser_navigate', { url: SAMPLE_SITE }),
      example('复杂示例', 'browser_navigate', { url: `${SAMPLE_SITE}/s?wd=playwright` }),
    ],
  },
  browser_click: {
    params: [
      { name: 'target', type: 'string', required: true, format: 'css=button', description: '目标元素选择器' },
      { name: 'element', type: 'string', required: false, format: '按钮', description: '元素描述' },
    ],
    examples: [
      example('简单示例', 'browser_click', { target: 'css=button', element: '按钮' }),
      example('XPath示例', 'browser_click', { target: "xpath=//button[@id='submit']", element: '提交按钮' }),
    ],
  },
  browser_type: {
    params: [
      { name: 'target', type: 'string', required: true, format: 'css=input', description: '目标输入框选择器' },
      { name: 'text', type: 'string', required: true, format: 'Hello World', description: '要输入的文本' },
    ],
    examples: [
      example('简单示例', 'browser_type', { target: 'css=input', text: 'Hello' }),
      example('复杂示例', 'browser_type', { target: "xpath=//input[@name='username']", text: 'user@example.com' }),
    ],
  },
};

// { params, examples } for a tool, or null when there is no help for it.
export function getCommandParamsFromDB(toolName) {
  return Object.prototype.hasOwnProperty.call(HELP, toolName) ? HELP[toolName] : null;
}

export const HELP_TOOLS = Object.keys(HELP);
