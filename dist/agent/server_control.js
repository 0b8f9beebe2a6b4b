// The control panel: the browser settings form, start and stop of the main
// MCP server, the automatic start after load, the stop on unload, and the
// navigation bar.
import { readToolOutcome } from '../common/tool_outcome.js';
import { readQueryKeys } from './script_library.js';

export const AUTO_START_DELAY_MS = 1000;
const LOCK_FAILURE = '锁获取失败';

// A failed start's status. The embedded editor shows no output column, so
// there the status names the reason too.
export const startFailedStatus = (status, error) => (readQueryKeys().embedded ? `${status}: ${error}` : status);

// A number field's whole number, or `unset` when it is empty or no number.
function wholeNumber(field, unset) {
  const text = field?.value.trim() ?? '';
  if (text === '') return unset;
  const value = Math.trunc(Number(text));
  return Number.isFinite(value) ? value : unset;
}

// The eight browser settings of a server start, as the form holds them.
export function readSettingsForm(els) {
  const custom = els.proxyModeSelect?.value === 'custom';
  const width = wholeNumber(els.windowWidthInput, 0);
  const height = wholeNumber(els.windowHeightInput, 0);
  return {
    projectId: els.projectIdInput?.value.trim() ?? '',
    proxyServer: custom ? els.proxyServerInput?.value.trim() ?? '' : '',
    launchArgs: els.launchArgsInput?.value.trim() ?? '',
    windowX: wholeNumber(els.windowXInput, -1),
    windowY: wholeNumber(els.windowYInput, -1),
    windowWidth: width > 0 ? width : 0,
    windowHeight: height > 0 ? height : 0,
    userAgent: els.userAgentInput?.value.trim() ?? '',
  };
}

// Fills what the form leaves unset from the loaded script's settings and
// writes each value taken into its field.
function fillFromScriptConfig(page, settings) {
  const { els } = page;
  const config = page.state.currentScriptConfig || {};
  const take = (key, value, field) => {
    settings[key] = value;
    if (field) field.value = String(value);
  };
  if (!settings.projectId && config.project_id) take('projectId', config.project_id, els.projectIdInput);
  if (!settings.proxyServer && config.proxy_enabled && config.proxy_server) {
    take('proxyServer', config.proxy_server, els.proxyServerInput);
    if (els.proxyModeSelect) els.proxyModeSelect.value = 'custom';
    page.showProxyField();
  }
  if (!settings.launchArgs && config.launch_args) take('launchArgs', config.launch_args, els.launchArgsInput);
  const isPosition = (v) => Number.isInteger(v) && v >= 0;
  const isSize = (v) => Number.isInteger(v) && v > 0;
  if (settings.windowX === -1 && isPosition(config.window_x)) take('windowX', config.window_x, els.windowXInput);
  if (settings.windowY === -1 && isPosition(config.window_y)) take('windowY', config.window_y, els.windowYInput);
  if (settings.windowWidth === 0 && isSize(config.window_width)) take('windowWidth', config.window_width, els.windowWidthInput);
  if (settings.windowHeight === 0 && isSize(config.window_height)) take('windowHeight', config.window_height, els.windowHeightInput);
  if (!settings.userAgent && config.user_agent) take('userAgent', config.user_agent, els.userAgentInput);
  return settings;
}

export function initServerControl(page) {
  const { state, els } = page;

  page.showProxyField = () => {
    if (els.proxyServerInput) els.proxyServerInput.style.display = els.proxyModeSelect?.value === 'custom' ? '' : 'none';
  };
  els.proxyModeSelect?.addEventListener('change', page.showProxyField);

  page.updateMcpStatus = (running) => {
    state.mcpRunning = !!running;
    if (els.mcpStatus) {
      els.mcpStatus.textContent = running ? '● 运行中' : '● 未启动';
      els.mcpStatus.className = running ? 'mcp-status running' : 'mcp-status stopped';
    }
    if (els.startMcpBtn) els.startMcpBtn.disabled = !!running;
    if (els.stopMcpBtn) els.stopMcpBtn.disabled = !running;
    if (running && els.openBtn) els.openBtn.textContent = 'MCP导航';
  };

  // Every start of the main server goes through here: one in flight counts
  // in `mcpStartsPending`, so that the stop on unload reaches it too.
  page.callServerStart = async (settings) => {
    state.mcpStartsPending += 1;
    try {
      return await page.invoke('start_mcp_server', settings);
    } finally {
      state.mcpStartsPending -= 1;
    }
  };

  // One start: from the button (with the script's settings filling the gaps)
  // or automatic (the form as it is); `label` names it on an error card.
  page.startServer = async ({ fillFromScript, label }) => {
    page.setStatus('正在启动MCP服务器...');
    if (els.startMcpBtn) els.startMcpBtn.disabled = true;
    let settings = readSettingsForm(els);
    if (fillFromScript) settings = fillFromScriptConfig(page, settings);
    try {
      await page.callServerStart(settings);
      page.setStatus('MCP服务器已启动');
      page.updateMcpStatus(true);
    } catch (error) {
      page.setStatus(startFailedStatus('MCP服务器启动失败', error));
      page.setOutput(label, String(error), true);
      page.updateMcpStatus(false);
    }
  };

  page.stopServer = async () => {
    page.setStatus('正在停止MCP服务器...');
    if (els.stopMcpBtn) els.stopMcpBtn.disabled = true;
    try {
      await page.invoke('stop_mcp_server');
      page.setStatus('MCP服务器已停止');
      page.updateMcpStatus(false);
    } catch (error) {
      const text = String(error);
      page.setStatus('MCP服务器停止失败');
      page.setOutput('停止MCP服务器', text, true);
      // Any failure but a lock failure has emptied the backend's slot: the
      // server is gone, so a new start must be possible.
      if (!text.startsWith(LOCK_FAILURE)) page.updateMcpStatus(false);
    }
  };

  els.startMcpBtn?.addEventListener('click', () => page.startServer({ fillFromScript: true, label: '启动MCP服务器' }));
  els.stopMcpBtn?.addEventListener('click', () => page.stopServer());

  // Scheduled once the library has loaded the script and copied its settings
  // into the form (never its proxy); the start sends the form as it stands.
  page.scheduleAutoStart = () => {
    setTimeout(() => {
      if (!state.mcpRunning) page.startServer({ fillFromScript: false, label: '自动启动MCP服务器' });
    }, AUTO_START_DELAY_MS);
  };

  // The backend's stop also calls off a start still in flight.
  window.addEventListener('pagehide', () => {
    if (state.mcpRunning || state.mcpStartsPending > 0) page.invoke('stop_mcp_server').catch((error) => console.error(error));
  });
  // A page shown again from the history cache left its server stopped: it
  // takes that as a load does, and starts again after the same delay.
  window.addEventListener('pageshow', (event) => {
    if (!event.persisted) return;
    page.updateMcpStatus(false);
    page.scheduleAutoStart();
  });

  bindNavigationBar(page);
}

function bindNavigationBar(page) {
  const { state, els } = page;

  async function navigate() {
    const url = els.urlInput?.value.trim() ?? '';
    if (!url) {
      page.setStatus('请输入URL');
      return;
    }
    page.addToUrlHistory(url);
    if (!state.mcpRunning) {
      page.setStatus('MCP服务器未启动，请先启动');
      page.setOutput('MCP导航', 'MCP服务器未启动，请先点击"启动MCP服务器"', true);
      return;
    }
    const command = JSON.stringify({ name: 'browser_navigate', arguments: { url } });
    try {
      const result = await page.invoke('execute_mcp_command', { command });
      const outcome = readToolOutcome(result);
      page.setStatus(outcome.ok ? 'MCP导航成功' : 'MCP导航失败');
      page.setOutput(command, result, !outcome.ok);
    } catch (error) {
      page.setStatus('MCP导航失败');
      page.setOutput(command, String(error), true);
    }
    page.addToHistory(command);
  }

  els.openBtn?.addEventListener('click', navigate);
  els.urlInput?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') navigate();
  });
}
