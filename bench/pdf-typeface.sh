#!/bin/sh
# PDF export in a delivered typeface beside the same export in Liberation Serif, run by hand
# (CTest runs it once on a tiny book):
#
#   bench/pdf-typeface.sh [runs] [words] [face]
#
# Builds the PDF of a generated novel (default 100,000 words; 1,500-word scenes, the paperback
# preset with a title page and contents) with the interface's own writer under Node on two cores
# (taskset -c 0,1, or PIN_CPUS), once set in Liberation Serif and once in the delivered face
# (default "lora"), alternating, <runs> times each (default 3, the medians shown). Prints both
# times and sizes and the face's time against Liberation Serif's. Aim: at most 1.2x.
set -eu
RUNS=${1:-3}
WORDS=${2:-100000}
FACE=${3:-lora}
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mktemp "${TMPDIR:-/tmp}/vernaco-pdf-face-bench.XXXXXX")
trap 'rm -f "$OUT" "$OUT.log"' EXIT
cd "$SRC/interface"
[ -d node_modules ] || npm ci --no-audit --no-fund
VERNACO_PDF_FACE_BENCH="$OUT" VERNACO_PDF_FACE_BENCH_RUNS="$RUNS" VERNACO_PDF_FACE_BENCH_WORDS="$WORDS" VERNACO_PDF_FACE_BENCH_FACE="$FACE" \
  taskset -c "${PIN_CPUS:-0,1}" npx vitest run tests/pdfTypefaceBench.test.ts >"$OUT.log" 2>&1 ||
  { cat "$OUT.log" >&2; exit 1; }
awk -v words="$WORDS" '{ printf "%s: %d ms, %.1f MB PDF\n", $1, $2, $3 / 1e6; t[NR] = $2; name[NR] = $1 }
  END { printf "%d words: %s in %.2fx the time of %s (aim: at most 1.2x)\n", words, name[2], t[2] / t[1], name[1] }' "$OUT"
