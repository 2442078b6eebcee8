#!/bin/sh
# Manuscript export benchmark, run by hand (CTest runs it once on tiny sizes):
#
#   bench/export-vs-pandoc.sh [runs] [words]
#
# Builds a generated novel of <words> words (default 100,000: 34 chapters of three scenes, italics in every
# paragraph, a title page and a contents page with page numbers) as EPUB, Word and PDF with the
# interface's own writers under Node, <runs> rounds (default 3); each round first lets pandoc convert
# the same text, written as Markdown, to EPUB and to Word, and (with VERNACO_BENCH_SOFFICE=1) lets
# LibreOffice turn the round's Word file into a PDF, so each pair shares the machine's load. The Word
# file is made as the export window's worker makes it, its contents' page numbers worked out.
# With VERNACO_BENCH_DASHES=1 every third paragraph opens with a sentence of dashes, hyphenated
# words and abbreviations, as a novel's prose has them.
# Runs on the cores VERNACO_BENCH_CORES names (default 0,1). Prints the medians, the ratios to the
# anchors and every round; checks the files with epubcheck and pdfinfo.
# Aims: EPUB and Word at most half pandoc's time; PDF at most LibreOffice's.
set -eu
RUNS=${1:-3}
WORDS=${2:-100000}
CORES=${VERNACO_BENCH_CORES:-0,1}
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-export-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
command -v pandoc >/dev/null || { echo "bench: pandoc is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
SOFFICE=0
[ "${VERNACO_BENCH_SOFFICE:-0}" = 1 ] && command -v soffice >/dev/null && SOFFICE=1
cd "$SRC/interface"
[ -d node_modules ] || npm ci --no-audit --no-fund
VERNACO_EXPORT_BENCH_DASHES="${VERNACO_BENCH_DASHES:-0}" VERNACO_EXPORT_BENCH="$OUT" VERNACO_EXPORT_BENCH_RUNS="$RUNS" VERNACO_EXPORT_BENCH_WORDS="$WORDS" VERNACO_EXPORT_BENCH_SOFFICE="$SOFFICE" \
  taskset -c "$CORES" npx vitest run tests/exportBench.test.ts >"$OUT/vitest.log" 2>&1 ||
  { cat "$OUT/vitest.log" >&2; exit 1; }

fig() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" "$OUT/figures.json"; }
rounds() { sed -n "s/.*\"$1_rounds\":\[\([0-9,]*\)\].*/\1/p" "$OUT/figures.json"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ee=$(fig epub_ms); dd=$(fig docx_ms); pp=$(fig pdf_ms); pe=$(fig pandoc_epub_ms); pd=$(fig pandoc_docx_ms)
echo "words: $WORDS$([ "${VERNACO_BENCH_DASHES:-0}" = 1 ] && echo ", with dashes") (median of $RUNS rounds, cores $CORES, load $(cut -d' ' -f1-3 /proc/loadavg))"
echo "EPUB:  Vernaco ${ee} ms, pandoc ${pe} ms, ratio $(ratio "$ee" "$pe") ($(fig epub_bytes) bytes)"
echo "Word:  Vernaco ${dd} ms, pandoc ${pd} ms, ratio $(ratio "$dd" "$pd") ($(fig docx_bytes) bytes, contents page numbers included)"
echo "PDF:   Vernaco ${pp} ms ($(fig pdf_bytes) bytes, $(pdfinfo "$OUT/novel.pdf" 2>/dev/null | sed -n 's/^Pages: *//p') pages, 6 x 9 in)"
if [ "$SOFFICE" = 1 ]; then
  so=$(fig soffice_pdf_ms)
  echo "LibreOffice: the Word file to PDF in ${so} ms ($(pdfinfo "$OUT/lo-out/novel.pdf" 2>/dev/null | sed -n 's/^Pages: *//p') pages); PDF ratio $(ratio "$pp" "$so")"
fi
echo "rounds (ms): EPUB $(rounds epub) | pandoc EPUB $(rounds pandoc_epub) | Word $(rounds docx) | pandoc Word $(rounds pandoc_docx) | PDF $(rounds pdf)$([ "$SOFFICE" = 1 ] && echo " | LibreOffice PDF $(rounds soffice_pdf)")"
if [ -f /usr/share/java/epubcheck.jar ]; then
  if java -jar /usr/share/java/epubcheck.jar --quiet "$OUT/novel.epub" >"$OUT/epubcheck.txt" 2>&1; then echo "epubcheck: no errors"
  else echo "epubcheck: $(grep -c '^ERROR\|^FATAL' "$OUT/epubcheck.txt") errors"; fi
fi
