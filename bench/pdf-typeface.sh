#!/bin/sh
# PDF export in a delivered typeface beside the same export in Liberation Serif, run by hand
# (CTest runs it once on a tiny book):
#
#   bench/pdf-typeface.sh [runs] [words] [face]
#
# Builds the PDF of a generated novel (default 100,000 words; 1,500-word scenes, the paperback
# preset with a title page and contents) with the interface's own writer under Node on two cores
# (taskset -c 0,1, or PIN_CPUS), once set in Liberation Serif and once in the delivered face
# (default "lora"), alternating, <runs> times each (default 3). Prints each round's pair of
# times and the face's time against Liberation Serif's in it, the medians and sizes, and the
# worst pair. Aim: at most 1.2x in every pair.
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
# Each round's pair, the face's time against Liberation Serif's in it, then the medians and the worst pair.
awk -v words="$WORDS" '
  { name[NR] = $1; size[NR] = $2; for (i = 3; i <= NF; i++) t[NR, i - 2] = $i; rounds = NF - 2 }
  END {
    worst = 0
    for (r = 1; r <= rounds; r++) {
      x = t[2, r] / t[1, r]; if (x > worst) worst = x
      printf "round %d: %s %d ms, %s %d ms, %.2fx\n", r, name[1], t[1, r], name[2], t[2, r], x
    }
    for (k = 1; k <= 2; k++) {
      n = 0; for (r = 1; r <= rounds; r++) v[++n] = t[k, r]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { s = v[i]; v[i] = v[j]; v[j] = s }
      med[k] = v[int((n + 1) / 2)]
      printf "%s: median %d ms, %.1f MB PDF\n", name[k], med[k], size[k] / 1e6
    }
    printf "%d words: %s in %.2fx the time of %s (medians), %.2fx in the worst pair (aim: at most 1.2x in every pair)\n", words, name[2], med[2] / med[1], name[1], worst
  }' "$OUT"
