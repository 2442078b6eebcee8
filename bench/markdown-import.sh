#!/bin/sh
# Markdown import benchmark, run by hand:
#
#   bench/markdown-import.sh <build-dir> [pairs] [words]
#
# A generated non-fiction manuscript of <words> words (default 100,000; bench/markdown-book.py:
# chapters, sections, emphasis, code, links, footnotes, lists, tables, block quotes, code blocks
# and pictures with captions) is imported in the real window under Xvfb through the book form,
# as a zip of the Markdown and its pictures, beside the same book as a Word file made by pandoc
# from the same Markdown (its anchor), in <pairs> interleaved pairs (default 5). Each import
# starts in a freshly loaded page: the file is chosen in the form, then "Import Book" is pressed;
# it prints the time from the press to the new book open in its workspace, the longest stretch
# the page's main thread did not answer from the file chosen until then (a timer chain's longest
# gap), and the medians and their ratio. Each new book is then moved to the trash, so that every
# import starts from the same shelf.
# Everything runs on two cores (VERNACO_BENCH_CPUS, default 0,1, through taskset).
set -eu
command -v python3 >/dev/null || { echo "bench: python3 is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
command -v pandoc >/dev/null || { echo "bench: pandoc is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
CPUS=${VERNACO_BENCH_CPUS:-0,1}
if [ -z "${VERNACO_BENCH_PINNED:-}" ]; then
  VERNACO_BENCH_PINNED=1 exec taskset -c "$CPUS" "$0" "$@"
fi
[ $# -ge 1 ] || { echo "usage: bench/markdown-import.sh <build-dir> [pairs] [words]" >&2; exit 2; }
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
PAIRS=${2:-5}
WORDS=${3:-100000}
PROG="$BUILD/tamsu-revaro"
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }
. "$SRC/bench/window-bench.inc"
trap 'stop_display_and_driver; rm -rf "$WORK"' EXIT

# The manuscript, its zip with the pictures, and pandoc's Word file of the same text.
written=$(python3 "$SRC/bench/markdown-book.py" "$WORDS" "$WORK/src")
(cd "$WORK/src/book" && python3 -c '
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.write("book.md")
    for name in sorted(os.listdir("img")):
        z.write(os.path.join("img", name))
' "$WORK/Manuscript.zip")
(cd "$WORK/src/book" && pandoc -f markdown-implicit_figures book.md -o "$WORK/Manuscript.docx")
echo "manuscript: $written words; zip $(wc -c <"$WORK/Manuscript.zip") bytes, Word file $(wc -c <"$WORK/Manuscript.docx") bytes (pandoc)"

wd POST "/session/$SESSION/timeouts" '{"script": 1800000}' >/dev/null

# One import: a fresh page, the form filled in, "Import Book" pressed; prints "<ms> <block ms>
# <chapters> <scenes> <when the block began, in ms from the press (below 0: before it)>".
import_once() { # file
  reload_page
  wait_for "the home screen" 'document.querySelector("[data-testid=create-book]") && !document.getElementById("splash")' 3000
  click_xpath '//*[@data-testid="create-book"]'
  wait_for "the book form" 'document.querySelector("[data-testid=details-mode-import]")'
  click_xpath '//*[@data-testid="details-mode-import"]'
  wait_for "import mode" 'document.querySelector("[data-testid=book-details]").dataset.mode === "import"'
  click_xpath '//*[@data-testid="details-type-nonfiction"]'
  wait_for "non-fiction chosen" 'document.querySelector("[data-testid=details-type-nonfiction]").getAttribute("aria-pressed") === "true"'
  js_async '
var P = window.__imp = {start: 0, chosen: 0, shown: 0, block: 0, on: true, prev: performance.now()};
(function tick() { var n = performance.now();
  if (P.chosen && n - P.prev > P.block) { P.block = n - P.prev; P.blockAt = P.prev; }
  P.prev = n; if (P.on) setTimeout(tick, 0); })();
var field = document.querySelector("[data-testid=details-import-file]");
field.addEventListener("change", function () { P.chosen = performance.now(); }, {capture: true, once: true});
done(1);' >/dev/null
  el=$(wd POST "/session/$SESSION/element" '{"using":"css selector","value":"[data-testid=details-import-file]"}' |
    sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
  [ -n "$el" ] || die "no file field"
  sent=$(wd POST "/session/$SESSION/element/$el/value" "{\"text\":\"$1\"}")
  case "$sent" in *'"error"'*) die "choosing the file: $sent" ;; esac
  wait_for "the title from the file" 'document.querySelector("[data-testid=details-title]").value === "Manuscript"'
  js_async "$IPC_JS"'
var P = window.__imp;
function ready() { var w = document.querySelector("[data-testid=screen-workspace]"); return !!(w && w.dataset.folder); }
(function poll() {
  if (ready()) { P.shown = performance.now(); P.on = false;
    var folder = document.querySelector("[data-testid=screen-workspace]").dataset.folder, out = "";
    ipc("read_manifest", {folderName: folder}).then(function (m) {
      var scenes = 0; m.structure.forEach(function (c) { scenes += c.scenes.length; });
      out = [Math.round(P.shown - P.start), Math.round(P.block), m.structure.length, scenes, Math.round(P.blockAt - P.start)].join(" ");
      /* Every import starts from the same shelf. */
      return ipc("delete_project", {folderName: folder});
    }).then(function () { done(out); }, function (e) { done("error " + e); });
    return; }
  var err = document.querySelector("[data-testid=details-error]");
  if (err && err.textContent) { P.on = false; done("error " + err.textContent); return; }
  setTimeout(poll, 20);
})();
P.start = performance.now();
document.querySelector("[data-testid=details-submit]").click();' | sed 's/"//g'
}

: >"$WORK/figures"
r=1
while [ "$r" -le "$PAIRS" ]; do
  for kind in zip docx; do
    res=$(import_once "$WORK/Manuscript.$kind")
    case "$res" in error*|'') die "importing the $kind: $res" ;; esac
    set -- $res
    echo "round $r, $kind: $1 ms from Import Book to the book open; longest main-thread block $2 ms (from $5 ms); $3 chapters, $4 scenes"
    echo "$kind $1 $2" >>"$WORK/figures"
  done
  r=$((r + 1))
done
awk '{ t[$1, ++k[$1]] = $2; if ($3 > b[$1]) b[$1] = $3 }
  function med(kind,   n, i, j, v, x) { n = k[kind]; for (i = 1; i <= n; i++) v[i] = t[kind, i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
  END { m = med("zip"); w = med("docx")
    printf "Markdown (zip): median %d ms, longest block %d ms; Word (pandoc'"'"'s file): median %d ms, longest block %d ms; %.2f× the Word import\n", m, b["zip"], w, b["docx"], m / w }' "$WORK/figures"
rm -rf "${BIN:-}"
