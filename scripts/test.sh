#!/usr/bin/env bash
# Installs, builds and runs every test: C++ unit and integration tests, the
# page-logic tests, and the end-to-end tests (real program, real MCP server,
# Chromium) inside a network namespace that has only loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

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
  # Warm the npm cache so that the server starts offline inside the namespace.
  npx --yes @playwright/mcp@latest --help >/dev/null
  unshare --net bash -c 'ip link set lo up && exec tests/e2e/run.sh' || status=1
fi

exit $status
