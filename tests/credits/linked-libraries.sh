#!/bin/sh
# Every shared library a shipped binary needs is credited in resources/third-party.json
# (by the stem before ".so"), so the credits cannot fall behind what the build links.
# Usage: linked-libraries.sh THIRD_PARTY_JSON BINARY...
set -eu
list=$1
shift
for bin in "$@"; do
  [ -e "$bin" ] || { echo "missing binary: $bin"; exit 1; }
  readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u | python3 -c '
import json, sys
entries = json.load(open(sys.argv[1]))["entries"]
stems = {s for e in entries for s in e.get("links", [])}
missing = [lib for lib in (l.strip() for l in sys.stdin) if lib and lib.split(".so")[0] not in stems]
if missing:
    print("linked but not credited in", sys.argv[1] + ":", ", ".join(missing))
    sys.exit(1)
' "$list"
