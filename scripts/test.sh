#!/usr/bin/env bash
# Installs, builds and runs every test: C++ unit and integration tests, the
# page-logic tests and the end-to-end tests (real program, real MCP server,
# Chromium). The tests run inside a network namespace that has only loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== warming the npm cache for the MCP server"
scripts/warm-mcp-cache.sh

exec unshare --net scripts/offline.sh scripts/with-display.sh scripts/test-offline.sh
