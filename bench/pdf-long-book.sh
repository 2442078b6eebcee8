#!/bin/sh
# PDF export of a short and a long book, run by hand (CTest runs it once on tiny sizes):
#
#   bench/pdf-long-book.sh [runs] [words...]
#
# Builds the PDF of generated novels (default 50,000 and 400,000 words; 1,500-word scenes,
# the paperback preset with a title page and contents) with the interface's own writer under
# Node on two cores (taskset -c 0,1, or PIN_CPUS), <runs> times each (default 1, the median
# shown). Prints each size's time, its time per 10,000 words and the Node process's memory
# after it, and the long book's time against the short one's beside their ratio of words.
# Aim: time per word the same at every size (×8 words in at most ×8.5 the time).
set -eu
RUNS=${1:-1}
[ $# -gt 0 ] && shift
WORDS=${*:-50000 400000}
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mktemp "${TMPDIR:-/tmp}/vernaco-pdf-bench.XXXXXX")
trap 'rm -f "$OUT"' EXIT
cd "$SRC/interface"
[ -d node_modules ] || npm ci --no-audit --no-fund
VERNACO_PDF_BENCH="$OUT" VERNACO_PDF_BENCH_RUNS="$RUNS" VERNACO_PDF_BENCH_WORDS="$WORDS" \
  taskset -c "${PIN_CPUS:-0,1}" npx vitest run tests/pdfScaleBench.test.ts >"$OUT.log" 2>&1 ||
  { cat "$OUT.log" >&2; rm -f "$OUT.log"; exit 1; }
rm -f "$OUT.log"
awk 'NR == 1 { w0 = $1; t0 = $2 }
  { printf "%d words: %d ms (%.2f s per 10,000 words), %.1f MB PDF, Node process %d MB after\n", $1, $2, $2 / $1 * 10, $3 / 1e6, $4; w = $1; t = $2 }
  END { if (NR > 1) printf "%.1fx the words in %.2fx the time\n", w / w0, t / t0 }' "$OUT"
