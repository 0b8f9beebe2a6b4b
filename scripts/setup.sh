#!/usr/bin/env bash
# Installs what the program and its tests need on Debian 12 (as root) and builds it.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth chromium webkit2gtk-driver xdg-utils fonts-noto-color-emoji fonts-noto-cjk
  util-linux iproute2 procps
  python3-gi gir1.2-gtk-3.0 libxtst6
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm usually come with the machine; Debian's are the fallback.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

echo "== npm ci"
npm ci --no-audit --no-fund --loglevel=error

echo "== build"
cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
