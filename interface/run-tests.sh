#!/bin/sh
# Runs the interface's unit tests; installs the pinned npm packages first when needed.
set -eu
cd "$(dirname "$0")"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
exec npx vitest run "$@"
