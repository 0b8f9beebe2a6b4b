#!/usr/bin/env bash
# Runs every end-to-end test: the built program under WebKitWebDriver, on the
# display in $DISPLAY (scripts/test-offline.sh provides an Xvfb one).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ -z "${DISPLAY:-}" ]; then
  echo "tests/e2e: no DISPLAY; start Xvfb first (see scripts/test-offline.sh)" >&2
  exit 1
fi
program="${QV_PROGRAM:-build/quorvatellix}"
[ -x "$program" ] || { echo "tests/e2e: no program at $program; build first" >&2; exit 1; }
command -v "${QV_WEBDRIVER:-WebKitWebDriver}" >/dev/null || { echo "tests/e2e: WebKitWebDriver is missing" >&2; exit 1; }

mkdir -p test-output
# Each test file runs its own program copies; a few at a time keeps memory modest.
exec node --test --test-concurrency=4 --test-timeout=300000 tests/e2e/
