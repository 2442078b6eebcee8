#!/bin/sh
# Typing-latency benchmark of the manuscript editor, run by hand (CTest runs it once on tiny sizes):
#
#   bench/editor-latency.sh <build-dir> [runs] [scenes]
#
# Under Xvfb + openbox, in a temporary HOME, it makes a book with one chapter
# of 100,000 words (<scenes>, default 10, of 100 paragraphs of 100 words), opens that
# chapter as one document in the real window and, <runs> times (default 3),
# types 200 characters with real key presses at a steady 20 per second into a
# paragraph in the middle of the chapter, then lets the editor save. It prints:
#   - key press to paint: from each keydown's time stamp to the first
#     setTimeout(0) after the next animation frame (the frame that shows the
#     key has been painted by then), p50 / p95 / max over every key;
#   - the browser's own event timing ('event' entries), when WebKit has it;
#   - the save of the chapter (its 1500 ms pause over, until "saved"): the
#     longest main-thread block and the sum of blocks of 10 ms or more (a
#     message-channel ping loop measures them; 'longtask' entries too when
#     WebKit has them), the time from "saving" to "saved", and the editor's
#     own figures from window.__vernacoEditorStats when it exposes them.
# Beside the program, the anchor: a bare WebKitGTK window (bench_bare_window) whose page is one
# contenteditable column holding the chapter's paragraphs, on the same cores; each round types
# the same characters into it first, and the round's line gives both p95s.
# Aims: key press to paint p95 under 50 ms; a save under 100 ms of main thread.
#
# LATENCY_BOOK=nonfiction makes the book non-fiction; LATENCY_BOOK=references makes it
# non-fiction with 500 footnotes (every second paragraph) and 200 captioned pictures and
# tables (after every fifth), to compare typing with the page's numbering against without.
set -eu
LATENCY_BOOK=${LATENCY_BOOK:-fiction}

BUILD=$(cd "$1" && pwd)
RUNS=${2:-3}
SCENES=${3:-10}
case "$SCENES" in *[!0-9]*|""|0) echo "scenes must be a whole number above 0" >&2; exit 2 ;; esac
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"
DELAY=50
. "$SRC/bench/bare-page.inc"

# ---- the book: 10 scenes of 100 paragraphs of 100 words, made in the page ----
# The text's generator, the same from the same seed for the book and the bare page.
TEXT_GEN='
var seed = 12345;
function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; }
var words = ("the a of and to in she he it was had her his that with for on at as but they " +
  "said would could old house river light morning night window door road garden letter town " +
  "winter summer voice hand face eyes heart quiet slowly again never always nothing something " +
  "walked looked turned waited answered remembered listened carried opened closed").split(" ");
function paragraph() {
  var out = [], n = 0;
  while (n < 100) {
    var len = Math.min(100 - n, 6 + rnd(12)), s = [];
    for (var i = 0; i < len; i++) s.push(words[rnd(words.length)]);
    s[0] = s[0].charAt(0).toUpperCase() + s[0].slice(1);
    out.push(s.join(" ") + (rnd(5) ? "." : ","));
    n += len;
  }
  return out.join(" ");
}
'
MAKE="$IPC_JS$TEXT_GEN"'
var book = "'"$LATENCY_BOOK"'", things = book === "references";
ipc("create_project", {title: "Latency", subtitle: "", revaro: "", synopsis: "", bookType: book === "fiction" ? "fiction" : "nonfiction"})
.then(function (r) {
  var m = r[0], folder = r[1], chapter = m.structure[0], scenes = [], writes = [];
  for (var s = 0; s < '"$SCENES"'; s++) {
    var id = s === 0 ? chapter.scenes[0].id : "bench-scene-" + s, content = [];
    for (var p = 0; p < 100; p++) {
      var inline = [{type: "text", text: paragraph()}];
      if (things && p % 2 === 0) inline.push({type: "footnote", attrs: {text: "A note " + s + "." + p}});
      content.push({type: "paragraph", content: inline});
      if (things && p % 5 === 4) content.push(p % 10 === 4
        ? {type: "manuscriptImage", attrs: {path: "manuscript/none.png", caption: "Picture " + s + "." + p, refId: "f" + s + "-" + p}}
        : {type: "table", attrs: {caption: "Table " + s + "." + p, refId: "t" + s + "-" + p}, content: [{type: "tableRow", content: [
            {type: "tableCell", content: [{type: "paragraph", content: [{type: "text", text: "12.5"}]}]}]}]});
    }
    scenes.push({id: id, title: "Scene " + (s + 1)});
    writes.push(ipc("write_scene", {folderName: folder, scene: {schemaVersion: 1, id: id, wordCount: 10000,
      updatedAt: new Date().toISOString(), doc: {type: "doc", content: content}}}));
  }
  chapter.scenes = scenes;
  m.structure = [chapter];
  m.lastEditPosition = {chapterId: chapter.id, sceneId: scenes[0].id};
  return Promise.all(writes).then(function () { return ipc("write_manifest", {folderName: folder, manifest: m}); })
    .then(function () { return ipc("get_book_word_count", {folderName: folder}); })
    .then(function (n) { done(folder + "|" + chapter.id + "|" + n); });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
CHAPTER=$(printf '%s' "$made" | cut -d'|' -f2)
echo "book: $(printf '%s' "$made" | cut -d'|' -f3) words in one chapter of 10 scenes"

# The same paragraphs (the same generator from the same seed) for the bare page; notes, pictures
# and tables of the "references" book left out.
bare_start "$TEXT_GEN"'
var paras = [];
for (var q = 0; q < '"$((SCENES * 100))"'; q++) paras.push(paragraph());
'

reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="book-tile"]//button'
wait_for "the workspace" 'document.querySelector("[data-testid=tree-chapter]")'
opened=$(date +%s%N)
click_xpath "//*[@data-testid=\"tree-chapter\"][@data-chapter=\"$CHAPTER\"]/*[1]"
wait_for "the chapter in the editor" 'document.querySelectorAll("[data-testid=editor] .ProseMirror > p").length >= '"$((SCENES * 100))"' && document.querySelector("[data-testid=editor]").getAttribute("data-state") === "saved"' 1200
echo "chapter opened in the editor: $(( ($(date +%s%N) - opened) / 1000000 )) ms (click to saved state, includes polling)"

install_key_probes
wait_rest "the chapter"

TEXT="The quick brown fox jumps over the lazy dog while the river runs on and the light goes down over the old town and she waits by the window for the letter that never comes home again tonight ok"

: >"$WORK/saves"
: >"$WORK/stats"
: >"$WORK/bare"
: >"$WORK/ratios"
r=1
while [ "$r" -le "$RUNS" ]; do
  # A paragraph in the middle of the chapter (35 to 65 % of the way through), caret at its end.
  para=$((SCENES * (35 + r * 13 % 30)))
  : >"$WORK/round-bare"
  bare_round "$WORK/round-bare" "$para" "$TEXT"
  cat "$WORK/round-bare" >>"$WORK/bare"
  js_async "var p = document.querySelectorAll('[data-testid=editor] .ProseMirror > p')[$para]; p.scrollIntoView({block: 'center'}); setTimeout(function () { done(1); }, 300);" >/dev/null
  click_xpath "(//*[@data-testid=\"editor\"]//*[contains(@class,\"ProseMirror\")]/p)[$((para + 1))]"
  wid=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool key End
  sleep 0.5
  js_async 'window.__bench.keys = []; window.__bench.events = []; done(1);' >/dev/null
  xdotool type --delay 50 "$TEXT"
  # The last key, then the save after the editor's pause.
  wait_for "the typed text" "window.__bench.keys.length >= ${#TEXT} - 5" 200
  # The block watch runs only from the last key on, so it does not slow the keys.
  js_async 'window.__bench.watch(true); done(1);' >/dev/null
  wait_for "the save" 'window.__bench.states.length && document.querySelector("[data-testid=editor]").getAttribute("data-state") === "saved" && performance.now() - window.__bench.last > 1600' 600
  js_async '
var B = window.__bench, saving = 0, saved = 0;
var from = B.last + 1400;
B.states.forEach(function (s) { if (s[0] >= B.last && s[1] === "saving" && !saving) saving = s[0]; if (s[0] >= B.last && s[1] === "saved") saved = s[0]; });
var end = saved || performance.now(), longest = 0, sum = 0;
B.blocks.forEach(function (b) { if (b[0] + b[1] > from && b[0] < end + 50) { longest = Math.max(longest, b[1]); sum += b[1]; } });
var lt = 0; B.longtasks.forEach(function (t) { if (t[0] >= from && t[0] < end + 50) lt += t[1]; });
B.watch(false);
var stats = window.__vernacoEditorStats ? JSON.stringify(window.__vernacoEditorStats) : "";
B.states = [];
done([B.keys.map(function (k) { return Math.round(k * 10) / 10; }).join(" "),
      B.events.join(" "), Math.round(longest), Math.round(sum), saving && saved ? Math.round(saved - saving) : -1,
      Math.round(lt), B.longtasks.length ? 1 : 0, stats].join("|"));' | sed 's/^"//; s/"$//; s/\\"/"/g' >"$WORK/run.txt"
  # keys | events | longest block | blocks sum | saving->saved | longtask sum | has longtasks | editor stats
  cut -d'|' -f1 "$WORK/run.txt" | tr ' ' '\n' | grep . >>"$WORK/keys" || true
  cut -d'|' -f2 "$WORK/run.txt" | tr ' ' '\n' | grep . >>"$WORK/events" || true
  cut -d'|' -f3-7 "$WORK/run.txt" | tr '|' ' ' >>"$WORK/saves"
  f() { cut -d'|' -f"$1" "$WORK/run.txt"; }
  run_p95=$(f 1 | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", v[int((NR - 1) * 0.95) + 1] }')
  bare_p95=$(p95 "$WORK/round-bare")
  awk -v a="$run_p95" -v b="$bare_p95" 'BEGIN { if (a > 0 && b > 0) print a / b }' >>"$WORK/ratios"
  echo "run $r: $(f 1 | wc -w) keys, p95 ${run_p95} ms (bare page ${bare_p95} ms); save: longest main-thread block $(f 3) ms, blocks >= 10 ms together $(f 4) ms, saving to saved $(f 5) ms"
  [ -z "$(f 8-)" ] || echo "       editor stats: $(f 8-)"
  f 8- | sed -n 's/.*"buildMs":\([0-9.]*\).*"writeMs":\([0-9.]*\).*/\1 \2/p' >>"$WORK/stats"
  r=$((r + 1))
done

echo
pct "$WORK/bare" "bare editable page"
pct "$WORK/keys" "key press to paint"
echo "median over $RUNS rounds of the p95 over the bare page's: $(median <"$WORK/ratios" | awk '{ printf "%.2f", $1 }')"
if [ -s "$WORK/events" ]; then pct "$WORK/events" "event timing (>= 16 ms only)"; fi
sort -n -k2,2 "$WORK/saves" | awk '{ v[NR] = $2; if ($1 > m) m = $1; if ($3 > w) w = $3 }
  END { printf "%-30s main thread median %4d ms, max %4d ms; longest block %4d ms; saving to saved max %4d ms   (%d saves)\n",
        "save of the chapter", v[int((NR + 1) / 2)], v[NR], m, w, NR }'
if [ -s "$WORK/stats" ]; then
  sort -n "$WORK/stats" | awk '{ b[NR] = $1; if ($2 > w) w = $2 } END {
    printf "%-30s median %4d ms, max %4d ms; its write (back end) max %4d ms\n", "editor: building the scenes", b[int((NR + 1) / 2)], b[NR], w }'
fi
awk '$5 > 0 { t += $4; n++ } END { if (n) printf "%-30s %d ms per save (longtask entries)\n", "long tasks during the save", t / n }' "$WORK/saves"
