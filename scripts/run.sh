#!/usr/bin/env bash
# Installs, builds and starts Quorvatellix (under a virtual screen when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -z "${DISPLAY:-}" ]; then
  echo "== no display: starting the program under Xvfb"
  exec xvfb-run -a -s "-screen 0 1600x900x24" build/quorvatellix "$@"
fi
exec build/quorvatellix "$@"
