#!/usr/bin/env bash
# The test suite proper; scripts/test.sh runs it in a loopback-only network
# namespace with a display.
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-output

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
