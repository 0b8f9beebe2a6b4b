#!/usr/bin/env bash
# Builds the project and runs every benchmark program (build/bench/*_bench), printing their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"

shopt -s nullglob
benches=(build/bench/*_bench)
if ((${#benches[@]} == 0)); then
  echo "no benchmark programs found in build/bench"
  exit 0
fi
status=0
for bench in "${benches[@]}"; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" || { echo "!! $(basename "$bench") failed"; status=1; }
  echo
done
exit $status
