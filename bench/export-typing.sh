#!/bin/sh
# Typing while a PDF export runs, run by hand (CTest runs it once on tiny sizes):
#
#   bench/export-typing.sh <build-dir> [words a chapter]
#
# Under Xvfb + openbox, in a temporary HOME, makes a book of 10 chapters of <words a
# chapter> words (default 10,000: 100,000 words; a multiple of 100), opens its first chapter, starts the PDF export of the whole book with
# Ctrl+P (the save dialog answered with keys), closes the export window and types 115
# characters with real key presses at 20 per second into the chapter while the export
# runs, after typing the same without an export for comparison. Prints key press to paint (keydown time stamp to the first setTimeout(0) after
# the next animation frame) p50 / p95 / max for the keys pressed before the export
# finished, the longest main-thread block then, and the export's time from the dialog's
# answer to the "Book has been exported" notice. Aim: p95 under 16 ms.
set -eu

BUILD=$(cd "$1" && pwd)
CHAPTER_WORDS=${2:-10000}
PARAS=$(( (CHAPTER_WORDS + 50) / 100 ))
[ "$PARAS" -ge 1 ] || PARAS=1
# The paragraphs typed into: the 30th and the 40th, or the last ones of a short chapter.
TYPE_AT=$(( PARAS < 30 ? PARAS : 30 ))
TYPE_AGAIN_AT=$(( PARAS < 40 ? PARAS : 40 ))
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"

MAKE="$IPC_JS$PROSE_JS"'
var PARAS = '"$PARAS"';
ipc("create_project", {title: "Typing While Exporting", subtitle: "", revaro: "Ada Quill", synopsis: "", bookType: "fiction"})
.then(function (r) {
  var m = r[0], folder = r[1], first = m.structure[0], chapters = [], writes = [];
  for (var c = 0; c < 10; c++) {
    var id = c === 0 ? first.scenes[0].id : "bench-scene-" + c, content = [];
    for (var p = 0; p < PARAS; p++) content.push({type: "paragraph", content: [{type: "text", text: paragraph()}]});
    chapters.push({id: c === 0 ? first.id : "bench-chapter-" + c, title: "Chapter " + (c + 1), scenes: [{id: id, title: "Scene 1"}]});
    writes.push(ipc("write_scene", {folderName: folder, scene: {schemaVersion: 1, id: id, wordCount: PARAS * 100,
      updatedAt: new Date().toISOString(), doc: {type: "doc", content: content}}}));
  }
  m.structure = chapters;
  m.lastEditPosition = {chapterId: chapters[0].id, sceneId: chapters[0].scenes[0].id};
  return Promise.all(writes).then(function () { return ipc("write_manifest", {folderName: folder, manifest: m}); })
    .then(function () { done(folder + "|" + chapters[0].id); });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
CHAPTER=$(printf '%s' "$made" | cut -d'|' -f2)
reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="book-tile"]//button'
wait_for "the workspace" 'document.querySelector("[data-testid=tree-chapter]")'
click_xpath "//*[@data-testid=\"tree-chapter\"][@data-chapter=\"$CHAPTER\"]/*[1]"
wait_for "the chapter in the editor" 'document.querySelectorAll("[data-testid=editor] .ProseMirror > p").length >= '"$PARAS"' && document.querySelector("[data-testid=editor]").getAttribute("data-state") === "saved"' 1200

js_async '
var B = window.__bench = {keys: [], blocks: [], exported: 0, answered: 0};
document.addEventListener("keydown", function (e) {
  var now = performance.now();
  var t0 = (e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 10000) ? e.timeStamp : now;
  requestAnimationFrame(function () { setTimeout(function () { B.keys.push([t0, performance.now() - t0]); }, 0); });
}, true);
new MutationObserver(function () {
  if (!B.exported && document.body.textContent.indexOf("Book has been exported") >= 0) B.exported = performance.now();
}).observe(document.body, {childList: true, subtree: true, characterData: true});
var ch = new MessageChannel(), prev = performance.now();
ch.port1.onmessage = function () { var now = performance.now(); B.blocks.push([prev, now - prev]); prev = now; if (!B.stop) ch.port2.postMessage(0); };
ch.port2.postMessage(0);
done(1);' >/dev/null

# The same typing without an export first, for comparison.
wid=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
TEXT="The quick brown fox jumps over the lazy dog while the river runs on and the light goes down over the old town again"
click_xpath '(//*[@data-testid="editor"]//*[contains(@class,"ProseMirror")]/p)['"$TYPE_AT"']'
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key End
js_async 'window.__bench.keys = []; window.__bench.base = performance.now(); done(1);' >/dev/null
xdotool type --delay 50 "$TEXT"
sleep 3
js_async '
var B = window.__bench, end = performance.now();
var longest = 0; B.blocks.forEach(function (b) { if (b[0] >= B.base && b[0] < end) longest = Math.max(longest, b[1]); });
done([longest.toFixed(1), B.keys.map(function (k) { return k[1].toFixed(1); }).join(" ")].join("|"));' | sed 's/^"//; s/"$//' >"$WORK/base.txt"
js_async 'window.__bench.keys = []; done(1);' >/dev/null
echo "without an export: longest main-thread block $(cut -d'|' -f1 "$WORK/base.txt") ms (the chapter's save included)"
cut -d'|' -f2 "$WORK/base.txt" | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END {
  printf "key press to paint without an export: p50 %.1f ms   p95 %.1f ms   max %.1f ms   (%d keys)\n", v[int((NR - 1) * 0.5) + 1], v[int((NR - 1) * 0.95) + 1], v[NR], NR }'

mkdir -p "$HOME/out"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key ctrl+p
wait_for "the export window" 'document.querySelector("[data-testid=export-window][data-ready=true]")'
click_xpath '//*[@data-testid="export-format-pdf"]'
click_xpath '//*[@data-testid="export-run"]'
answer_save_dialog 'Export: print, eBook & Kindle' "$HOME/out/"
js_async 'window.__bench.answered = performance.now(); done(1);' >/dev/null
# A short book's export may be over by the first look.
wait_for "the export running" '["exporting", "done"].indexOf(document.querySelector("[data-testid=export-status]").getAttribute("data-state")) >= 0' 300
click_xpath '//*[@data-testid="export-close"]'
click_xpath '(//*[@data-testid="editor"]//*[contains(@class,"ProseMirror")]/p)['"$TYPE_AGAIN_AT"']'
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key End
xdotool type --delay 50 "$TEXT"
wait_for "the export notice" 'window.__bench.exported > 0' 1200
js_async '
var B = window.__bench; B.stop = true;
var before = B.keys.filter(function (k) { return k[0] < B.exported; }).map(function (k) { return k[1]; });
var longest = 0; B.blocks.forEach(function (b) { if (b[0] >= B.answered && b[0] < B.exported) longest = Math.max(longest, b[1]); });
var big = B.blocks.filter(function (b) { return b[0] >= B.answered && b[0] < B.exported && b[1] >= 40; }).map(function (b) { return Math.round(b[0] - B.answered) + "+" + Math.round(b[1]); });
done([Math.round(B.exported - B.answered), B.keys.length, longest.toFixed(1), before.map(function (k) { return k.toFixed(1); }).join(" "), big.join(" ")].join("|"));' | sed 's/^"//; s/"$//' >"$WORK/run.txt"
ls -la "$HOME/out" | tail -n +2
echo "export: $(cut -d'|' -f1 "$WORK/run.txt") ms from the dialog's answer to the notice; $(cut -d'|' -f2 "$WORK/run.txt") keys typed; longest main-thread block meanwhile $(cut -d'|' -f3 "$WORK/run.txt") ms"
echo "main-thread blocks of 40 ms or more (ms after the answer + length): $(cut -d'|' -f5 "$WORK/run.txt")"
cut -d'|' -f4 "$WORK/run.txt" | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END {
  if (!NR) { print "no keys landed before the export finished"; exit }
  printf "key press to paint while exporting: p50 %.1f ms   p95 %.1f ms   max %.1f ms   (%d keys)\n", v[int((NR - 1) * 0.5) + 1], v[int((NR - 1) * 0.95) + 1], v[NR], NR }'
