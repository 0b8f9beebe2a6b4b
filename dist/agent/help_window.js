// Opens the tool reference in its own window through the host.
const HELP_WINDOW_OPTIONS = Object.freeze({
  url: 'help.html', title: 'Quorvatellix 使用说明', width: 1200, height: 800, resizable: true, maximizable: true,
});

// When the window is open already, the host brings it to the front and the
// request ends in window-error, which only goes to the console.
export function openHelpWindow() {
  try {
    const win = new window.__HOST__.HostWindow('help', HELP_WINDOW_OPTIONS);
    win.once('window-created', () => console.log('说明窗口已打开'));
    win.once('window-error', (error) => console.log('说明窗口:', error));
  } catch (error) {
    alert(`打开说明窗口失败: ${error && error.message !== undefined ? error.message : error}`);
  }
}
