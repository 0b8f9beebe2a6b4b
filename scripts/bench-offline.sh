#!/usr/bin/env bash
# The benchmarks proper; scripts/bench.sh runs them offline with a display.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for bench in build/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" || { echo "!! $(basename "$bench") failed"; status=1; }
  echo
done
node bench/page_core_bench.js || status=1
node bench/code_splice_bench.js || status=1
echo "== MCP server start (loopback only)"
node bench/mcp_start_bench.js || status=1
echo "== worker bursts"
node bench/worker_burst.js || status=1
echo "== window host"
bench/host_bench.sh || status=1
echo "== console page"
node bench/console_page_bench.js || status=1
echo "== script runner"
node bench/script_runner_bench.js || status=1
echo "== script library"
node bench/library_bench.js || status=1
echo "== deep scripts"
node bench/deep_script_bench.js || status=1
echo "== multi-agent page"
node bench/multi_agent_bench.js || status=1
exit $status
