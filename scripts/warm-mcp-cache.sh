#!/usr/bin/env bash
# Puts the MCP server package, at the version package.json pins, into npm's
# cache, so that the program's npx finds it offline wherever it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(node -p "require('./package.json').devDependencies['@playwright/mcp']")
# Outside the repository, so that npx fetches into the cache instead of using node_modules.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
npx --yes "@playwright/mcp@$version" --help >/dev/null
