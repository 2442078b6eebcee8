#!/bin/sh
# Opening a long book, run by hand (CTest runs it once on tiny sizes):
#
#   bench/book-open.sh <build-dir> [runs] [scenes...]
#
# Under Xvfb + openbox, in a temporary HOME, makes one book per size (default
# 100, 1,000 and 5,000 scenes; 10 scenes a chapter, 500 words each), then, <runs>
# times (default 3) for each book, starts the page afresh and clicks the book's
# tile on the home screen. It measures in the page, from the click until the
# manuscript tree shows the book's chapters and the first scene is in the
# editor, ready for typing (its text shown, "saved", editable), painted (the
# first setTimeout(0) after the next animation frame), and the longest
# main-thread block meanwhile (a message-channel ping loop). The 100-scene
# book is the anchor the others are compared with: time per scene should not
# grow with the book. Aims: 1,000 scenes within 1 s, 5,000 within 2 s, no
# block over 100 ms. PIN_CPUS=0,1 runs the program pinned to those cores.
set -eu

BUILD=$(cd "$1" && pwd)
RUNS=${2:-3}
SIZES=$(echo "$@" | cut -s -d' ' -f3-)
SIZES=${SIZES:-100 1000 5000}
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"

# Writes a book of <scenes> scenes in batches (the page stays responsive) and
# prints its folder and first scene's id.
make_book() { # scenes
  js_async "$IPC_JS"'
var SCENES = '"$1"';
var words = ("the a of and to in she he it was had her his that with for on at as but they " +
  "said would could old house river light morning night window door road garden letter town").split(" ");
var seed = 777;
function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; }
function paragraph() {
  var s = [];
  for (var i = 0; i < 100; i++) s.push(words[rnd(words.length)]);
  s[0] = s[0].charAt(0).toUpperCase() + s[0].slice(1);
  return s.join(" ") + ".";
}
ipc("create_project", {title: "Long Book " + SCENES, subtitle: "", revaro: "Ada Quill", synopsis: "", bookType: "fiction"})
.then(function (r) {
  var m = r[0], folder = r[1], chapters = [], ids = [];
  for (var i = 0; i < SCENES; i++) {
    var c = Math.floor(i / 10);
    if (!chapters[c]) chapters[c] = {id: c === 0 ? m.structure[0].id : "bench-ch-" + c, title: "Chapter " + (c + 1), scenes: []};
    var id = i === 0 ? m.structure[0].scenes[0].id : "bench-sc-" + i;
    chapters[c].scenes.push({id: id, title: "Scene " + (i % 10 + 1)});
    ids.push(id);
  }
  var next = 0;
  function batch() {
    if (next >= ids.length) return Promise.resolve();
    var writes = [];
    for (var k = 0; k < 50 && next < ids.length; k++, next++) {
      var content = [];
      for (var p = 0; p < 5; p++) content.push({type: "paragraph", content: [{type: "text", text: (next === 0 && p === 0 ? "First scene opens here. " : "") + paragraph()}]});
      writes.push(ipc("write_scene", {folderName: folder, scene: {schemaVersion: 1, id: ids[next], wordCount: 500,
        updatedAt: new Date().toISOString(), doc: {type: "doc", content: content}}}));
    }
    return Promise.all(writes).then(batch);
  }
  m.structure = chapters;
  m.lastEditPosition = {chapterId: chapters[0].id, sceneId: ids[0]};
  return batch().then(function () { return ipc("write_manifest", {folderName: folder, manifest: m}); })
    .then(function () { done(folder); });
}).catch(function (e) { done("error " + e); });' | sed 's/^"//; s/"$//'
}

# Writing a long book takes longer than WebDriver's default 30 s for a script.
wd POST "/session/$SESSION/timeouts" '{"script": 1800000}' >/dev/null
: >"$WORK/books"
for n in $SIZES; do
  folder=$(make_book "$n")
  case "$folder" in *.tamsuproj) ;; *) die "making the book of $n scenes: $folder" ;; esac
  echo "$n $folder" >>"$WORK/books"
done
echo "books: $(echo $SIZES | sed 's/ /, /g') scenes (10 a chapter, 500 words each)"

# Starts the page afresh, clicks the book's tile and prints "<ms> <longest block ms>".
open_once() { # folder scenes
  reload_page
  wait_for "the home screen" 'document.querySelector("[data-testid=book-tile][data-folder=\"'"$1"'\"] button") && !document.getElementById("splash")' 3000
  js_async '
var ch = new MessageChannel(), prev = performance.now(), worst = 0, on = true;
ch.port1.onmessage = function () { var now = performance.now(); worst = Math.max(worst, now - prev); prev = now; if (on) ch.port2.postMessage(0); };
ch.port2.postMessage(0);
var t0 = performance.now();
document.querySelector("[data-testid=book-tile][data-folder=\"'"$1"'\"] button").click();
function ready() {
  var ed = document.querySelector("[data-testid=editor]");
  var pm = ed && ed.querySelector(".ProseMirror");
  return document.querySelectorAll("[data-testid=tree-chapter]").length > 0 && !!pm &&
    ed.getAttribute("data-state") === "saved" && pm.getAttribute("contenteditable") === "true" &&
    pm.textContent.indexOf("First scene opens here.") >= 0;
}
(function poll() {
  var ok = false;
  try { ok = ready(); } catch (e) { ok = false; }
  if (ok) requestAnimationFrame(function () { setTimeout(function () { on = false; done(Math.round(performance.now() - t0) + " " + Math.round(worst)); }, 0); });
  else if (performance.now() - t0 > 120000) { on = false; done("-1 " + Math.round(worst)); }
  else requestAnimationFrame(poll);
})();' | sed 's/"//g'
}

: >"$WORK/figures"
r=1
while [ "$r" -le "$RUNS" ]; do
  while read -r n folder; do
    res=$(open_once "$folder" "$n")
    echo "run $r, $n scenes: $(echo "$res" | cut -d' ' -f1) ms (longest block $(echo "$res" | cut -d' ' -f2) ms)"
    echo "$n $res" >>"$WORK/figures"
  done <"$WORK/books"
  r=$((r + 1))
done

first=$(echo $SIZES | cut -d' ' -f1)
for n in $SIZES; do
  awk -v n="$n" '$1 == n { v[++k] = $2; if ($3 > b) b = $3 } END {
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    printf "%s\n", v[int((k + 1) / 2)] " " b " " k }' "$WORK/figures" >"$WORK/med.$n"
  read -r med block k <"$WORK/med.$n"
  read -r amed _ _ <"$WORK/med.$first"
  printf '%s scenes: median %s ms, longest block %s ms over %s runs; %.2f ms a scene (%s scenes: %.2f)\n' \
    "$n" "$med" "$block" "$k" "$(echo "$med $n" | awk '{ print $1 / $2 }')" "$first" "$(echo "$amed $first" | awk '{ print $1 / $2 }')"
done
rm -rf "${BIN:-}"
