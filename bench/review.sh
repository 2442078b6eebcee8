#!/bin/sh
# Review benchmark, run by hand (CTest runs it once on tiny sizes):
#
#   bench/review.sh [runs]
#
# Under Node on one core (taskset -c 0), times the editor's prose analysis ("Analyze Document")
# of a generated 20,000-word chapter, and accepting all of 1,000 suggestions in it, each the
# main-thread work of one run (the median of <runs>, default 5). Aim: each under 50 ms.
set -eu
RUNS=${1:-5}
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-review-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
cd "$SRC/interface"
[ -d node_modules ] || npm ci --no-audit --no-fund
VERNACO_REVIEW_BENCH="$OUT" VERNACO_REVIEW_BENCH_RUNS="$RUNS" taskset -c 0 npx vitest run tests/reviewBench.test.ts >"$OUT/vitest.log" 2>&1 ||
  { cat "$OUT/vitest.log" >&2; exit 1; }
fig() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p" "$OUT/figures.json"; }
echo "words: $(fig words) (median of $RUNS, one core)"
echo "prose analysis:             $(fig analysis_ms) ms (aim < 50 ms)"
echo "accept all 1000 suggestions: $(fig accept_ms) ms (aim < 50 ms)"
