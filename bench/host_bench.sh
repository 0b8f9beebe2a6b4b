#!/usr/bin/env bash
# Prints the window host's figures: start-up against a bare WebKitGTK window,
# the bridge round trip, and memory with the launcher shown. Needs a build.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :88 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  export DISPLAY=:88
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X88 ] && break; sleep 0.1; done
fi

node bench/host_start.js "${QV_BENCH_RUNS:-5}"
node bench/host_bridge.js 1000
node bench/host_memory.js
