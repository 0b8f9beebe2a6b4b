'use strict';
// The main server's start until it runs (start_mcp_server answered, the
// status "running"), as a user's program does it: a copy outside the
// repository (so npx finds no node_modules and takes the real server package
// from npm's warm cache) with npm at its defaults, not forced offline.
// scripts/bench.sh runs it with the network and in a loopback-only namespace;
// the figure names the network it had. The first start also pays for cold
// file caches and, should npx ask the registry, for its answer.
//   node bench/mcp_start_bench.js [runs]
const os = require('node:os');
const { launchApp } = require('../tests/e2e/harness');

const RUNS = Number(process.argv[2] || 5);
const SETTINGS = {
  projectId: '', proxyServer: '', launchArgs: '', userAgent: '', windowX: -1, windowY: -1, windowWidth: 0, windowHeight: 0,
};

// Seconds from the call to the answer, timed in the page.
async function timedStart(app) {
  const outcome = await app.evaluate(async (settings) => {
    const begun = performance.now();
    try {
      await window.__HOST__.core.invoke('start_mcp_server', settings);
      const status = await window.__HOST__.core.invoke('mcp_server_status', {});
      return { seconds: (performance.now() - begun) / 1000, status };
    } catch (error) {
      return { seconds: (performance.now() - begun) / 1000, error: String(error) };
    }
  }, SETTINGS);
  await app.invoke('stop_mcp_server');
  if (outcome.error || outcome.status !== 'running') {
    throw new Error(`start failed after ${outcome.seconds.toFixed(1)} s: ${outcome.error ?? outcome.status}`);
  }
  return outcome.seconds;
}

(async () => {
  const app = await launchApp({ env: { npm_config_offline: undefined } });
  try {
    const first = await timedStart(app);
    const seconds = [];
    for (let i = 0; i < RUNS; i++) seconds.push(await timedStart(app));
    seconds.sort((a, b) => a - b);
    const network = Object.keys(os.networkInterfaces()).join(',');
    console.log(`MCP server start to running, package cached, npm defaults (network: ${network}`
      + `${network === 'lo' ? ', loopback only' : ''}): first ${first.toFixed(2)} s; ${RUNS} more: `
      + `median ${seconds[Math.floor(RUNS / 2)].toFixed(2)} s, min ${seconds[0].toFixed(2)} s, `
      + `max ${seconds.at(-1).toFixed(2)} s`);
    await app.stop();
  } catch (error) {
    console.log(`MCP server start: ${error.message}`);
    process.exitCode = 1;
  } finally {
    app.kill();
    app.remove();
  }
})();
