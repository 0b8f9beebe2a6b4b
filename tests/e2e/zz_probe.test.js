const { it } = require('node:test');
const { launchApp, waitFor } = require('./harness');
it('probe', async () => {
  const app = await launchApp();
  try {
    await app.navigate('agent/index.html');
    await app.waitForPage('agent/index.html');
    await waitFor('options', 15000, () => app.evaluate(() => document.querySelectorAll('#script-selector option').length >= 12));
    console.log(await app.evaluate(() => ({
      opts: [...document.querySelectorAll('#script-selector option')].map((o) => o.value),
      sel: document.getElementById('script-selector').value,
      status: document.getElementById('status-text').textContent,
      strip: document.getElementById('script-config-display').textContent,
      rows: document.querySelectorAll('#script-list .script-item').length,
      last: localStorage.getItem('lastScriptName'),
    })));
    await app.screenshot('probe-library');
  } finally { await app.stop().catch(() => app.kill()); app.remove(); }
});
