#!/bin/sh
# Word comparison benchmark, run by hand (CTest runs it once on tiny sizes):
#
#   bench/word-compare.sh [<build-dir> [runs]]
#
# Everything runs on two cores (VERNACO_BENCH_CPUS, default 0,1, through taskset). A generated
# 2,000-paragraph book against its own Word export with one paragraph in twenty reworded, about
# twenty removed and twenty added.
# Under Node: the wall time of a comparison (reading the file, listing the book, aligning and
# diffing), the part of it the main thread runs (reading and listing; the alignment and diffs run
# in a worker in the program), the longest main-thread stretch while the file is read, and the time
# to turn the result into suggestions (on "Bring in as suggestions" only), and the paragraph
# alignment alone (align_ms) beside Python's difflib lining up the same two lists (difflib_ms).
# The unit tests' XML parser (jsdom) is slower than the program's own.
# With a build folder (the program built with the shell on), also in the real window under Xvfb:
# the book is stored in a temporary HOME, and <runs> times (default 3) the edited file is chosen in
# the Document panel's Compare tab (opened first: the comparison's code and its workers load then,
# and the file is chosen once the page has settled, as a person choosing it would find it);
# it prints the time from the file chosen to the counts shown and the longest main-thread block
# meanwhile (a message-channel ping loop measures it). The first run, in a fresh window, is the
# slow one.
# Aims: the alignment at most 3× difflib, the whole comparison in the window under 1 s, no block
# over 50 ms. Last measured on two quiet cores, 8 fresh windows of 3 runs: the alignment
# 0.4–0.9× difflib; the first run 0.50–1.00 s (median 0.67 s) with blocks of 23–65 ms (7 of 8
# under 50), later runs 0.35–0.71 s with blocks of 22–93 ms (14 of 16 under 50); opening the
# panel itself, before any file, blocks the page 96–153 ms.
set -eu
command -v python3 >/dev/null || { echo "bench: python3 is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
CPUS=${VERNACO_BENCH_CPUS:-0,1}
if [ -z "${VERNACO_BENCH_PINNED:-}" ]; then
  VERNACO_BENCH_PINNED=1 exec taskset -c "$CPUS" "$0" "$@"
fi
SRC=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ]; then
  BUILD=$(cd "$1" && pwd)
  RUNS=${2:-3}
  PROG="$BUILD/tamsu-revaro"
  [ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }
  . "$SRC/bench/window-bench.inc"
fi
OUT=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-compare-bench.XXXXXX")
# With the window, the shared clean-up (display, driver, $WORK) runs too.
if [ -n "${WORK:-}" ]; then trap 'rm -rf "$OUT"; stop_display_and_driver; rm -rf "$WORK"' EXIT
else trap 'rm -rf "$OUT"' EXIT; fi
(
  cd "$SRC/interface"
  [ -d node_modules ] || npm ci --no-audit --no-fund
  VERNACO_COMPARE_BENCH="$OUT" npx vitest run tests/wordCompareBench.test.ts >"$OUT/vitest.log" 2>&1
) || { cat "$OUT/vitest.log" >&2; exit 1; }
DIFFLIB=$(python3 "$SRC/bench/difflib-align.py" "$OUT/lists.json")
echo "node: $(sed "s/}\$/,\"difflib_ms\":$DIFFLIB}/" "$OUT/figures.json")"
[ $# -ge 1 ] || exit 0

# The book, stored a chapter at a time (each call's script stays small).
made=$(js_async "$IPC_JS"'
ipc("create_project", {title: "Bench", subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction"})
.then(function (r) { window.__book = {m: r[0], folder: r[1], structure: []}; done(r[1]); })
.catch(function (e) { done("error " + e); });' | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
CHAPTERS=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["structure"]))' "$OUT/book.json")
c=0
while [ "$c" -lt "$CHAPTERS" ]; do
  part=$(python3 -c 'import json,sys; b=json.load(open(sys.argv[1])); ch=b["structure"][int(sys.argv[2])]; print(json.dumps({"chapter": ch, "docs": [b["scenes"][s["id"]] for s in ch["scenes"]]}))' "$OUT/book.json" "$c")
  got=$(js_async "$IPC_JS"'
var B = window.__book, part = '"$part"', ch0 = B.m.structure[0], sc0 = ch0.scenes[0];
var chapter = Object.assign({}, ch0, {id: part.chapter.id, title: part.chapter.title,
  scenes: part.chapter.scenes.map(function (s) { return Object.assign({}, sc0, {id: s.id, title: s.title}); })});
B.structure.push(chapter);
Promise.all(part.chapter.scenes.map(function (s, k) {
  return ipc("write_scene", {folderName: B.folder, scene: {schemaVersion: 1, id: s.id, wordCount: 0,
    updatedAt: new Date().toISOString(), doc: part.docs[k]}});
})).then(function () { done("ok"); }, function (e) { done("error " + e); });')
  [ "$got" = '"ok"' ] || die "storing chapter $c: $got"
  c=$((c + 1))
done
got=$(js_async "$IPC_JS"'
var B = window.__book, m = B.m;
m.structure = B.structure;
m.lastEditPosition = {chapterId: B.structure[0].id, sceneId: B.structure[0].scenes[0].id};
ipc("write_manifest", {folderName: B.folder, manifest: m}).then(function () { done("ok"); }, function (e) { done("error " + e); });')
[ "$got" = '"ok"' ] || die "storing the manifest: $got"
cp "$OUT/edited.docx" "$WORK/edited.docx"
reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="book-tile"]//button'
wait_for "the editor" 'document.querySelector("[data-testid=editor] .ProseMirror")' 1200
# Opening the panel lays the editor out anew beside it and starts the comparison's workers. A
# person then takes a while to pick a file in the file chooser: the file is chosen once the page
# has had a second without a block (timer gaps, not a busy loop beside the workers), and the
# longest block until then is reported on its own line.
js_async 'var S = window.__settle = {prev: performance.now(), block: 0, quiet: performance.now(), done: 0};
(function tick() { var n = performance.now(), g = n - S.prev; S.prev = n; S.block = Math.max(S.block, g);
  if (g > 30) S.quiet = n; if (n - S.quiet >= 1000) S.done = n; else setTimeout(tick, 4); })();
done(1);' >/dev/null
click_xpath '//*[@data-testid="workspace-document"]'
wait_for "the document panel" 'document.querySelector("[data-testid=document-panel]")'
click_xpath '//*[@data-testid="document-tab-compare"]'
wait_for "the compare tab" 'document.querySelector("[data-testid=compare-file]")'
wait_for "the page settled" 'window.__settle.done > 0' 1200
echo "document panel opened: longest main-thread block $(js_async 'done(Math.round(window.__settle.block));') ms, before a file is chosen"
FILE_EL=$(wd POST "/session/$SESSION/element" '{"using":"css selector","value":"[data-testid=compare-file]"}' |
  sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
[ -n "$FILE_EL" ] || die "no file field"

r=1
while [ "$r" -le "$RUNS" ]; do
  # The probe: the file chosen (its change event), the result shown, the longest block between.
  js_async '
var P = window.__cmp = {start: 0, busy: false, shown: 0, block: 0, counts: ""};
var field = document.querySelector("[data-testid=compare-file]");
var ch = new MessageChannel(), prev = 0;
ch.port1.onmessage = function () {
  var now = performance.now(); P.block = Math.max(P.block, now - prev); prev = now;
  if (!P.shown) ch.port2.postMessage(0);
};
field.addEventListener("change", function () {
  P.start = performance.now(); prev = P.start; ch.port2.postMessage(0);
}, {capture: true, once: true});
var look = new MutationObserver(function () {
  if (!P.start) return;
  /* The result of the run before counts only once this run is under way. */
  if (!P.busy) { P.busy = !!document.querySelector("[data-testid=compare-working]"); return; }
  var res = document.querySelector("[data-testid=compare-result], [data-testid=compare-error]");
  if (!res) return;
  P.shown = performance.now(); P.counts = res.textContent; look.disconnect();
});
look.observe(document.body, {subtree: true, childList: true});
done(1);' >/dev/null
  sent=$(wd POST "/session/$SESSION/element/$FILE_EL/value" "{\"text\":\"$WORK/edited.docx\"}")
  case "$sent" in *'"error"'*) die "choosing the file: $sent" ;; esac
  wait_for "the comparison shown" 'window.__cmp.shown > 0' 1200
  out=$(js_async 'var P = window.__cmp; done([Math.round(P.shown - P.start), Math.round(P.block), P.counts].join(" "));' | sed 's/"//g')
  echo "window run $r: file chosen to result shown $(echo "$out" | cut -d' ' -f1) ms; longest main-thread block $(echo "$out" | cut -d' ' -f2) ms; $(echo "$out" | cut -d' ' -f3-)"
  r=$((r + 1))
done
