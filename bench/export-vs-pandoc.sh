#!/bin/sh
# Manuscript export benchmark, run by hand (CTest runs it once on tiny sizes):
#
#   bench/export-vs-pandoc.sh [runs] [words]
#
# Builds a generated novel of <words> words (default 100,000: 34 chapters of three scenes, italics in every
# paragraph) as EPUB, Word and PDF with the interface's own writers under Node, <runs>
# times each (default 3, the median is shown), on two cores (taskset -c 0,1), and in the
# same run lets pandoc convert the same text, written as Markdown, to EPUB and Word.
# Prints the times and the ratios to pandoc's; checks the files with epubcheck, Mammoth
# (inside the timing run) and, when installed, LibreOffice headless.
# Aims: EPUB and Word no slower than pandoc; PDF under 20 s.
set -eu
RUNS=${1:-3}
WORDS=${2:-100000}
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-export-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
command -v pandoc >/dev/null || { echo "bench: pandoc is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
cd "$SRC/interface"
[ -d node_modules ] || npm ci --no-audit --no-fund
VERNACO_EXPORT_BENCH="$OUT" VERNACO_EXPORT_BENCH_RUNS="$RUNS" VERNACO_EXPORT_BENCH_WORDS="$WORDS" taskset -c 0,1 npx vitest run tests/exportBench.test.ts >"$OUT/vitest.log" 2>&1 ||
  { cat "$OUT/vitest.log" >&2; exit 1; }

ms() { date +%s%N | awk '{ printf "%.0f", $1 / 1000000 }'; }
pandoc_ms() { # format
  best=""
  for _ in $(seq 1 "$RUNS"); do
    t0=$(ms)
    taskset -c 0,1 pandoc -f markdown -t "$1" --metadata title="The Long Tide" -o "$OUT/pandoc.$1" "$OUT/novel.md"
    t=$(( $(ms) - t0 ))
    best="$best $t"
  done
  printf '%s\n' $best | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
pe=$(pandoc_ms epub)
pd=$(pandoc_ms docx)
fig() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" "$OUT/figures.json"; }
ee=$(fig epub_ms); dd=$(fig docx_ms); pp=$(fig pdf_ms)
echo "words: $WORDS (median of $RUNS, two cores)"
echo "EPUB:  Vernaco ${ee} ms, pandoc ${pe} ms, ratio $(awk -v a="$ee" -v b="$pe" 'BEGIN { printf "%.2f", a / b }') ($(fig epub_bytes) bytes)"
echo "Word:  Vernaco ${dd} ms, pandoc ${pd} ms, ratio $(awk -v a="$dd" -v b="$pd" 'BEGIN { printf "%.2f", a / b }') ($(fig docx_bytes) bytes)"
echo "PDF:   Vernaco ${pp} ms ($(fig pdf_bytes) bytes, $(pdfinfo "$OUT/novel.pdf" 2>/dev/null | sed -n 's/^Pages: *//p') pages, 6 x 9 in)"
if [ -f /usr/share/java/epubcheck.jar ]; then
  if java -jar /usr/share/java/epubcheck.jar --quiet "$OUT/novel.epub" >"$OUT/epubcheck.txt" 2>&1; then echo "epubcheck: no errors"
  else echo "epubcheck: $(grep -c '^ERROR\|^FATAL' "$OUT/epubcheck.txt") errors"; fi
fi
if command -v soffice >/dev/null; then
  t0=$(ms)
  if soffice --headless "-env:UserInstallation=file://$OUT/lo" --convert-to pdf --outdir "$OUT/lo-out" "$OUT/novel.docx" >"$OUT/lo.txt" 2>&1 && [ -s "$OUT/lo-out/novel.pdf" ]; then
    echo "LibreOffice: converted the Word file to PDF in $(( $(ms) - t0 )) ms ($(pdfinfo "$OUT/lo-out/novel.pdf" | sed -n 's/^Pages: *//p') pages)"
  else echo "LibreOffice: conversion failed: $(cat "$OUT/lo.txt")"; fi
fi
