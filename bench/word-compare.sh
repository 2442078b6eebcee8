#!/bin/sh
# Word comparison benchmark, run by hand (not by CTest):
#
#   bench/word-compare.sh
#
# Under Node on two cores (taskset -c 0,1): a generated 2,000-paragraph book against its own Word
# export with one paragraph in twenty reworded, about twenty removed and twenty added. Reports the
# wall time of a comparison (reading the file, listing the book, aligning and diffing), the part of
# it the main thread runs (reading and listing; the alignment and diffs run in a worker in the
# program), the longest main-thread stretch while the file is read, and the time to turn the result
# into suggestions (on "Bring in as suggestions" only), and the paragraph alignment alone (align_ms)
# beside Python's difflib lining up the same two lists (difflib_ms), both on the same two cores.
# Aims: wall under 2 s, no block over 50 ms, the alignment at most 3× difflib.
# The unit tests' XML parser (jsdom) is slower than the program's own.
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-compare-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
cd "$SRC/interface"
[ -d node_modules ] || npm ci --no-audit --no-fund
VERNACO_COMPARE_BENCH="$OUT" taskset -c 0,1 npx vitest run tests/wordCompareBench.test.ts >"$OUT/vitest.log" 2>&1 ||
  { cat "$OUT/vitest.log" >&2; exit 1; }
DIFFLIB=$(taskset -c 0,1 python3 "$SRC/bench/difflib-align.py" "$OUT/lists.json")
sed "s/}\$/,\"difflib_ms\":$DIFFLIB}/" "$OUT/figures.json"; echo
