#!/bin/sh
# Runs the interface's unit tests; installs the pinned npm packages first when needed.
set -eu
cd "$(dirname "$0")"
# Several test runs may start at once (CTest -j): one installs, the others wait for it.
(
  flock 9
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
) 9>.install.lock
exec npx vitest run "$@"
