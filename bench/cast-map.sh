#!/bin/sh
# Speed of the characters page with a large cast, run by hand (CTest runs it once on tiny sizes):
#
#   bench/cast-map.sh <build-dir> [runs] [characters] [relationships]
#
# Under Xvfb + openbox, in a temporary HOME, it makes a fiction book of 20
# chapters with <characters> characters (default 500, every profile filled
# in) and <relationships> relationships between them (default 2,000, one in
# five changing or ending at a later chapter), opens the book in the real
# window and, <runs> times (default 3), measures in the page:
#   - the cast list: from the click on the Characters page until the list
#     holds every character and the frame showing it has been painted;
#   - the relationship map: from the click on "Relationship map" until the
#     graph's nodes and lines are in the page and painted;
#   - a chapter change on the open map: from choosing another chapter until
#     the map shows the relationships that hold there, painted;
#   - the longest main-thread block during each (a message-channel ping loop).
# "Painted" is the first setTimeout(0) after the next animation frame. The map
# counts as drawn when it says so (data-drawn), every character is in the page
# and its lines are (as the map's own layer, or as React Flow edges).
# Aim: the list and the map each under 300 ms.
set -eu

BUILD=$(cd "$1" && pwd)
RUNS=${2:-3}
CHARS=${3:-500}
RELS=${4:-2000}
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"

MAKE="$IPC_JS"'
var seed = 424242;
function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; }
var first = "Ann Bo Cai Dara Eli Fen Gus Hana Ivo Jun Kit Lev Mara Nell Odo Pia Quin Rue Sol Tam".split(" ");
var last = "Ash Birch Cole Dunn Eyre Frost Gale Hale Irons Juno Kell Lark Moss Nash Oak".split(" ");
var bonds = "parent sibling cousin married romantic friend ally mentor employer colleague rival enemy hunts secret other".split(" ");
var CHARS = '"$CHARS"', RELS = '"$RELS"';
ipc("create_project", {title: "Big Cast", subtitle: "", revaro: "", synopsis: "", bookType: "fiction"})
.then(function (r) {
  var m = r[0], folder = r[1], chapters = [], writes = [];
  for (var c = 0; c < 20; c++) {
    var sid = c === 0 ? m.structure[0].scenes[0].id : "bench-scene-" + c;
    chapters.push({id: c === 0 ? m.structure[0].id : "bench-ch-" + c, title: "Chapter " + (c + 1), scenes: [{id: sid, title: "Scene 1"}]});
    if (c) writes.push(ipc("create_scene", {folderName: folder, sceneId: sid}));
  }
  m.structure = chapters;
  writes.push(ipc("write_manifest", {folderName: folder, manifest: m}));
  var ids = [];
  for (var i = 0; i < CHARS; i++) {
    var id = "bench-char-" + i;
    ids.push(id);
    var fields = [];
    ["demographics-age", "physical-eye-color", "history-place-of-birth", "psychological-loves", "growth-goals"].forEach(function (k) {
      fields.push({key: k, label: k, value: "value " + rnd(1000), section: k.split("-")[0]});
    });
    writes.push(ipc("write_character", {folderName: folder, character: {schemaVersion: 1, id: id,
      name: first[rnd(first.length)] + " " + last[rnd(last.length)] + " " + i, tagline: "tagline " + i,
      aliases: [], tags: ["t" + rnd(9)], role: ["protagonist", "supporting", "minor", null][rnd(4)], order: i,
      fields: fields, facts: [], portraitPath: null, images: []}}));
  }
  var rels = [];
  for (var j = 0; j < RELS; j++) {
    var a = ids[rnd(ids.length)], b = ids[rnd(ids.length)];
    if (a === b) b = ids[(ids.indexOf(a) + 1) % ids.length];
    var rel = {id: "bench-rel-" + j, a: a, b: b, bond: bonds[rnd(bonds.length)]};
    if (j % 5 === 0) rel.changes = [{id: "x" + j, chapterId: chapters[1 + rnd(18)].id, ended: rnd(2) === 0, bond: "friend"}];
    rels.push(rel);
  }
  writes.push(ipc("write_relationships", {folderName: folder, document: {schemaVersion: 1, relationships: rels, positions: {}, dismissed: []}}));
  return Promise.all(writes).then(function () { done(folder + "|" + chapters[10].id); });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
MID=$(printf '%s' "$made" | cut -d'|' -f2)
echo "book: $CHARS characters, $RELS relationships, 20 chapters"

reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="book-tile"]//button'
wait_for "the workspace" 'document.querySelector("[data-testid=tree-page-characters]")'

# In-page timer: clicks (or runs) a step, waits each frame for its condition,
# and reports the time to the painted frame and the longest block meanwhile.
js_async '
window.__castBench = function (start, ready, report) {
  var ch = new MessageChannel(), prev = performance.now(), worst = 0, on = true;
  ch.port1.onmessage = function () { var now = performance.now(); worst = Math.max(worst, now - prev); prev = now; if (on) ch.port2.postMessage(0); };
  ch.port2.postMessage(0);
  var t0 = performance.now();
  start();
  (function poll() {
    var ok = false;
    try { ok = ready(); } catch (e) { ok = false; }
    if (ok) requestAnimationFrame(function () { setTimeout(function () { on = false; report(Math.round(performance.now() - t0), Math.round(worst)); }, 0); });
    else if (performance.now() - t0 > 60000) { on = false; report(-1, Math.round(worst)); }
    else requestAnimationFrame(poll);
  })();
};
done(1);' >/dev/null

step() { # name start-js ready-js
  res=$(js_async "window.__castBench(function () { $2 }, function () { return $3; }, function (ms, block) { done(ms + ' ' + block); });" | sed 's/"//g')
  echo "$1: $(echo "$res" | cut -d' ' -f1) ms (longest block $(echo "$res" | cut -d' ' -f2) ms)"
  echo "$1 $res" >>"$WORK/figures"
}

: >"$WORK/figures"
r=1
while [ "$r" -le "$RUNS" ]; do
  # Away from the page first, so each run opens it afresh.
  js_async 'document.querySelector("[data-testid=tree-page-outline]").click(); setTimeout(function () { done(1); }, 500);' >/dev/null
  step "list" 'document.querySelector("[data-testid=tree-page-characters]").click();' \
    "(function () { var p = document.querySelector('[data-testid=characters-page]'); return !!p && p.getAttribute('data-state') === 'ready' && document.querySelectorAll('[data-testid=cast-item]').length === $CHARS; })()"
  step "map" 'document.querySelector("[data-testid=cast-tab-map]").click();' \
    "(function () { var m = document.querySelector('[data-testid=relationship-map]'); var l = document.querySelector('[data-testid=map-lines]'); return !!m && m.getAttribute('data-drawn') === 'true' && Math.max(document.querySelectorAll('[data-testid=map-node]').length, document.querySelectorAll('.react-flow__node').length) === $CHARS && ((l && l.getAttribute('data-count') !== '0') || document.querySelectorAll('.react-flow__edge').length > 0); })()"
  step "chapter" "var s = document.querySelector('[data-testid=map-chapter]'); Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '$MID'); s.dispatchEvent(new Event('change', {bubbles: true}));" \
    "(function () { var m = document.querySelector('[data-testid=relationship-map]'); return m.getAttribute('data-at') === '$MID' && m.getAttribute('data-drawn') === 'true'; })()"
  js_async 'document.querySelector("[data-testid=cast-tab-list]").click(); setTimeout(function () { done(1); }, 300);' >/dev/null
  r=$((r + 1))
done

for what in list map chapter; do
  awk -v w="$what" '$1 == w { n++; s += $2; if ($2 > m) m = $2 } END { if (n) printf "%s: mean %d ms, worst %d ms over %d runs\n", w, s / n, m, n }' "$WORK/figures"
done
