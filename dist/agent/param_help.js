// The parameter help of the command panel ("参数说明" and "示例").
import { getCommandParamsFromDB } from './param_help_data.js';

const HEADINGS = ['参数名', '类型', '是否必填', '格式', '描述'];

function cell(tag, text) {
  const node = document.createElement(tag);
  node.textContent = text;
  return node;
}

function paramTable(params) {
  const table = document.createElement('table');
  table.className = 'param-table';
  const head = table.createTHead().insertRow();
  for (const heading of HEADINGS) head.appendChild(cell('th', heading));
  const body = table.createTBody();
  for (const p of params) {
    const row = body.insertRow();
    for (const text of [p.name, p.type, p.required ? '是' : '否', p.format, p.description]) row.appendChild(cell('td', text));
  }
  return table;
}

function exampleBlock({ title, code }) {
  const block = document.createElement('div');
  block.className = 'example-block';
  block.append(cell('h4', title), cell('pre', code));
  return block;
}

// Adds showCommandInfo(toolName) to `page`.
export function initParamHelp(page) {
  const { paramInfo, examples } = page.els;
  page.showCommandInfo = (toolName) => {
    const help = getCommandParamsFromDB(toolName);
    if (paramInfo) {
      if (help) paramInfo.replaceChildren(paramTable(help.params));
      else paramInfo.textContent = '该命令暂无参数说明';
    }
    if (examples) {
      if (help) examples.replaceChildren(...help.examples.map(exampleBlock));
      else examples.textContent = '该命令暂无示例';
    }
  };
}
