// The free command input: one tool call typed as JSON, sent as it is apart
// from the argument rewrite; no variable references are resolved here.
import { readToolOutcome } from '../common/tool_outcome.js';
import { rewriteCommandText } from '../common/tool_args.js';

export function initCommandInput(page) {
  const { els } = page;

  // Sends one tool-call text; resolves once the call has ended.
  page.executeMcpCommand = async (text) => {
    page.setStatus('正在执行MCP命令...');
    try {
      JSON.parse(text);
    } catch (error) {
      page.setStatus('命令格式错误，请输入有效的JSON');
      page.setOutput(text, `JSON解析错误: ${error.message}`, true);
      return;
    }
    const command = rewriteCommandText(text);
    try {
      const result = await page.invoke('execute_mcp_command', { command });
      const outcome = readToolOutcome(result);
      page.setStatus(outcome.ok ? '命令已执行' : '执行失败');
      page.setOutput(command, result, !outcome.ok);
    } catch (error) {
      page.setStatus('执行失败');
      page.setOutput(command, String(error), true);
    }
    page.addToHistory(command);
  };

  els.executeBtn?.addEventListener('click', () => {
    const text = els.commandInput?.value.trim() ?? '';
    if (!text) {
      page.setStatus('请输入命令');
      return;
    }
    page.executeMcpCommand(text);
  });
}
