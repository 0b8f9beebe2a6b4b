#!/usr/bin/env bash
# Runs the command in this network namespace with loopback up and npm kept off
# the network (callers put it in a namespace of its own with `unshare --net`).
set -euo pipefail
ip link set lo up
export npm_config_offline=true
exec "$@"
