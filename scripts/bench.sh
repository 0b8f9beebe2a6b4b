#!/usr/bin/env bash
# Installs, builds and runs every benchmark, printing their figures: the
# benchmark programs (build/bench/*_bench) and the window host's figures. They
# run in a loopback-only network namespace with a display, like the tests;
# the MCP server's start is also timed once before, with the network.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/warm-mcp-cache.sh
echo "== MCP server start (with the network)"
node bench/mcp_start_bench.js || echo "!! the MCP server start benchmark failed"
echo
exec unshare --net scripts/offline.sh scripts/with-display.sh scripts/bench-offline.sh
