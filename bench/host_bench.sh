#!/usr/bin/env bash
# Prints the window host's figures: start-up against a bare WebKitGTK window,
# the bridge round trip, memory with the launcher shown, and the script
# editor's figures in the single-agent page. Needs a build.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -n "${DISPLAY:-}" ] || exec scripts/with-display.sh "$0" "$@"

node bench/host_start.js "${QV_BENCH_RUNS:-5}"
node bench/host_bridge.js 1000
node bench/host_memory.js
node bench/script_editor_bench.js
node bench/host_bridge_soak.js
