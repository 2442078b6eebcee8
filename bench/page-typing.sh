#!/bin/sh
# Typing in a rich non-fiction chapter, run by hand (CTest runs it once on tiny sizes):
#
#   bench/page-typing.sh <build-dir> [rounds] [keys-per-second] [sections]
#
# Under Xvfb + openbox, in a temporary HOME, it makes two non-fiction books of
# one chapter of <sections> (default 10) × 100 paragraphs of 100 words (100,000 words):
# "Plain", the words alone, and "Rich", the same words with a picture or a table
# (4 × 3, a header row, striped, decimal cells) after every fifth paragraph and a
# footnote in every second (at 10 sections: 100 pictures, 100 tables, 500 footnotes;
# at 1: 10, 10 and 50). Beside the program, the anchor: a bare WebKitGTK window
# (bench_bare_window) whose page is one contenteditable column holding the plain
# chapter's paragraphs, on the same cores.
# Each round (default 3) types 200 characters with real key presses at a steady
# <keys-per-second> (default 20) into a paragraph in the middle of the bare page,
# then of each chapter opened as one document in the real window, in turn.
# It prints each round, then key press to paint (keydown time stamp to the first
# setTimeout(0) after the next animation frame) p50 / p95 / max for each, the keys
# that took longer than the time between two keys (each held the next one back),
# and the medians over the rounds of the p95 ratios. Aims: the rich chapter's p95
# at most 1.5 times the plain one's, and no key held back.
set -eu

BUILD=$(cd "$1" && pwd)
RUNS=${2:-3}
case "$RUNS" in *[!0-9]*|""|0) echo "rounds must be a whole number above 0" >&2; exit 2 ;; esac
RATE=${3:-20}
SECTIONS=${4:-10}
case "$SECTIONS" in *[!0-9]*|""|0) echo "sections must be a whole number above 0" >&2; exit 2 ;; esac
case "$RATE" in *[!0-9]*|""|0) echo "keys per second must be a whole number above 0" >&2; exit 2 ;; esac
DELAY=$((1000 / RATE))
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"
. "$SRC/bench/bare-page.inc"

# ---- the books, made in the page ----
# The text's generator, the same from the same seed for the books and the bare page.
TEXT_GEN='
var seed = 12345;
function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; }
var words = ("the a of and to in she he it was had her his that with for on at as but they " +
  "said would could old house river light morning night window door road garden letter town " +
  "tide harbour quay figure table measure height water stone rope salt wind keeper").split(" ");
function sentence(len) {
  var s = [];
  for (var i = 0; i < len; i++) s.push(words[rnd(words.length)]);
  s[0] = s[0].charAt(0).toUpperCase() + s[0].slice(1);
  return s.join(" ") + ".";
}
'
MAKE="$IPC_JS$TEXT_GEN"'
function paragraph(notes) {
  var out = [], n = 0;
  while (n < 100) { var len = Math.min(100 - n, 6 + rnd(12)); out.push({type: "text", text: sentence(len) + " "}); n += len; }
  for (var k = 0; k < notes; k++) out.splice(1 + k, 0, {type: "footnote", attrs: {text: "A note on " + sentence(6)}});
  return {type: "paragraph", content: out};
}
function table(i) {
  var cell = function (type, t, dec) { return {type: type, attrs: dec ? {decimal: true} : {}, content: [{type: "paragraph", content: [{type: "text", text: t}]}]}; };
  var rows = [{type: "tableRow", content: [cell("tableHeader", "Port"), cell("tableHeader", "Height"), cell("tableHeader", "Share")]}];
  for (var r = 0; r < 3; r++) rows.push({type: "tableRow", content: [cell("tableCell", "Place " + r), cell("tableCell", (r * 1.25 + i).toFixed(2), true), cell("tableCell", (r * 3) + "%", true)]});
  return {type: "table", attrs: {tableStyle: "shaded", striped: true, caption: "Table of tides " + i, refId: "tab-" + i}, content: rows};
}
function book(title, rich, picture) {
  return ipc("create_project", {title: title, subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction"}).then(function (r) {
    var m = r[0], folder = r[1], chapter = m.structure[0], scenes = [], writes = [], placed = 0, notes = 0;
    for (var s = 0; s < '"$SECTIONS"'; s++) {
      var id = s === 0 ? chapter.scenes[0].id : "bench-scene-" + s, content = [];
      for (var p = 0; p < 100; p++) {
        /* Rich: a footnote in every second paragraph, a picture or a table after every fifth. */
        content.push(paragraph(rich && p % 2 === 0 ? 1 : 0));
        if (rich && p % 2 === 0) notes++;
        if (rich && p % 5 === 4) {
          content.push(placed % 2 ? table(placed) : {type: "manuscriptImage", attrs: {path: picture, caption: "Figure of the tide " + placed, refId: "fig-" + placed, wrap: placed % 4 === 0, align: "right", share: 0.4}});
          placed++;
        }
      }
      scenes.push({id: id, title: "Section " + (s + 1)});
      writes.push(ipc("write_scene", {folderName: folder, scene: {schemaVersion: 1, id: id, wordCount: 10000,
        updatedAt: new Date().toISOString(), doc: {type: "doc", content: content}}}));
    }
    chapter.scenes = scenes;
    m.structure = [chapter];
    m.lastEditPosition = {chapterId: chapter.id, sceneId: scenes[0].id};
    return Promise.all(writes).then(function () { return ipc("write_manifest", {folderName: folder, manifest: m}); })
      .then(function () { return folder + ":" + chapter.id + ":" + placed + ":" + notes; });
  });
}
var png = atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
var bytes = []; for (var i = 0; i < png.length; i++) bytes.push(png.charCodeAt(i));
book("Plain", false, "").then(function (plain) {
  return book("Rich", true, "").then(function (rich) {
    var folder = rich.split(":")[0];
    return ipc("import_manuscript_image_bytes", {folderName: folder, extension: "png", bytes: bytes}).then(function (path) {
      return ipc("read_all_scenes", {folderName: folder}).then(function (all) {
        return Promise.all(all.map(function (x) {
          var doc = x.scene.doc;
          doc.content.forEach(function (n) { if (n.type === "manuscriptImage") n.attrs.path = path; });
          return ipc("write_scene", {folderName: folder, scene: x.scene});
        }));
      });
    }).then(function () { done(plain + "|" + rich); });
  });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the books: $made" ;; *'|'*) ;; *) die "making the books: $made" ;; esac
echo "books: plain $(printf '%s' "$made" | cut -d'|' -f1 | cut -d: -f3-) / rich $(printf '%s' "$made" | cut -d'|' -f2 | cut -d: -f3 ) pictures and tables, $(printf '%s' "$made" | cut -d'|' -f2 | cut -d: -f4) footnotes"

TEXT="The quick brown fox jumps over the lazy dog while the river runs on and the light goes down over the old town and she waits by the window for the letter that never comes home again tonight ok"

# The same paragraphs as the plain chapter (the same generator from the same seed), for the bare page.
BARE_PARAS="$TEXT_GEN"'
var paras = [];
for (var q = 0; q < '"$((SECTIONS * 100))"'; q++) {
  var out = [], n = 0;
  while (n < 100) { var len = Math.min(100 - n, 6 + rnd(12)); out.push(sentence(len) + " "); n += len; }
  paras.push(out.join(""));
}
'
bare_start "$BARE_PARAS"

open_chapter() { # TITLE FOLDER:CHAPTER
  title=$1; chapter=$(printf '%s' "$2" | cut -d: -f2)
  reload_page
  wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
  click_xpath "//*[@data-testid=\"book-tile\"][contains(., \"$title\")]//button"
  wait_for "the workspace" 'document.querySelector("[data-testid=tree-chapter]")'
  # The workspace first shows the last section written in; a click on the chapter taken while
  # it still loads that one is lost, so the chapter is asked for again until it shows.
  shown='document.querySelectorAll("[data-testid=editor] .ProseMirror > p").length >= '"$((SECTIONS * 100))"' && document.querySelector("[data-testid=editor]").getAttribute("data-state") === "saved"'
  for try in 1 2 3 4; do
    click_xpath "//*[@data-testid=\"tree-chapter\"][@data-chapter=\"$chapter\"]/*[1]"
    poll_for "$shown" 600 && break
    [ "$try" -lt 4 ] || wait_for "the chapter in the editor" "$shown" 1
  done
  install_key_probes >/dev/null
  wait_rest "the chapter"
}

chapter_round() { # OUT PARA: types TEXT at the end of paragraph PARA of the open chapter
  js_async "var p = document.querySelectorAll('[data-testid=editor] .ProseMirror > p')[$2]; p.scrollIntoView({block: 'center'}); setTimeout(function () { done(1); }, 300);" >/dev/null
  click_xpath "(//*[@data-testid=\"editor\"]//*[contains(@class,\"ProseMirror\")]/p)[$(($2 + 1))]"
  wid=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool key End
  sleep 0.5
  js_async 'window.__bench.keys = []; done(1);' >/dev/null
  xdotool type --delay "$DELAY" "$TEXT"
  wait_for "the typed text" "window.__bench.keys.length >= ${#TEXT} - 5" 200
  wait_for "the save" 'document.querySelector("[data-testid=editor]").getAttribute("data-state") === "saved" && performance.now() - window.__bench.last > 1600' 600
  js_async 'done(window.__bench.keys.map(function (k) { return Math.round(k * 10) / 10; }).join(" "));' | sed 's/"//g' | tr ' ' '\n' | grep . >>"$1" || true
}

PLAIN=$(printf '%s' "$made" | cut -d'|' -f1)
RICH=$(printf '%s' "$made" | cut -d'|' -f2)
: >"$WORK/bare"; : >"$WORK/plain"; : >"$WORK/rich"; : >"$WORK/ratios"
r=1
while [ "$r" -le "$RUNS" ]; do
  # A paragraph in the middle (35 to 65 % of the way through), another each round, the same in all three.
  para=$((SECTIONS * (35 + r * 13 % 30)))
  for what in bare plain rich; do
    : >"$WORK/round-$what"
    case $what in
      bare) bare_round "$WORK/round-bare" "$para" "$TEXT" ;;
      plain) open_chapter Plain "$PLAIN"; chapter_round "$WORK/round-plain" "$para" ;;
      rich) open_chapter Rich "$RICH"; chapter_round "$WORK/round-rich" "$para" ;;
    esac
    cat "$WORK/round-$what" >>"$WORK/$what"
  done
  b=$(p95 "$WORK/round-bare"); pl=$(p95 "$WORK/round-plain"); ri=$(p95 "$WORK/round-rich")
  awk -v b="$b" -v p="$pl" -v r="$ri" 'BEGIN { if (b > 0 && p > 0) print r / p, p / b, r / b }' >>"$WORK/ratios"
  echo "round $r: p50/p95 ms: bare $(p50 "$WORK/round-bare")/$b, plain $(p50 "$WORK/round-plain")/$pl, rich $(p50 "$WORK/round-rich")/$ri; rich/plain p95 $(tail -n1 "$WORK/ratios" | awk '{ printf "%.2f", $1 }'), plain/bare $(tail -n1 "$WORK/ratios" | awk '{ printf "%.2f", $2 }')"
  r=$((r + 1))
done
echo
pct "$WORK/bare" "bare editable page"
pct "$WORK/plain" "plain chapter"
pct "$WORK/rich" "rich chapter"
echo "median over $RUNS rounds of p95 ratios: rich/plain $(cut -d' ' -f1 "$WORK/ratios" | median | awk '{ printf "%.2f", $1 }') (aim: at most 1.5), plain/bare $(cut -d' ' -f2 "$WORK/ratios" | median | awk '{ printf "%.2f", $1 }'), rich/bare $(cut -d' ' -f3 "$WORK/ratios" | median | awk '{ printf "%.2f", $1 }')"
