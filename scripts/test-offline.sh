#!/usr/bin/env bash
# The test suite proper; scripts/test.sh runs it in a loopback-only network namespace.
set -uo pipefail
cd "$(dirname "$0")/.."

ip link set lo up
export npm_config_offline=true
mkdir -p test-output

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :87 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  export DISPLAY=:87
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X87 ] && break; sleep 0.1; done
fi

status=0
echo "== C++ tests"
(cd build && ctest -j"$(nproc)" --output-on-failure --timeout 600) || status=1

if compgen -G "tests/js/*.test.js" >/dev/null; then
  echo "== page-logic tests"
  node --test tests/js/ || status=1
fi

if [ -x tests/e2e/run.sh ]; then
  echo "== end-to-end tests"
  tests/e2e/run.sh || status=1
fi
exit $status
