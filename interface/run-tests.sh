#!/bin/sh
# Runs the interface's unit tests; installs the pinned npm packages first when needed.
set -eu
cd "$(dirname "$0")"
# Several test runs may start at once (CTest -j): one installs, the others wait for it.
(
  flock 9
  if [ -L node_modules ]; then
    # Linked to another checkout's packages: npm ci would empty that checkout's
    # folder through the link, so they are left as they are.
    [ -d node_modules/ ] || { echo "node_modules links to a missing folder" >&2; exit 1; }
  elif [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
) 9>.install.lock
exec npx vitest run "$@"
