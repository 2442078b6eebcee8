#!/bin/sh
# Speed of the planning boards in the real window, run by hand (CTest runs it once on tiny sizes):
#
#   bench/boards-latency.sh <build-dir> [drags] [cards]
#
# Under Xvfb + openbox, in a temporary HOME, it makes a book with a beat board
# of <cards> cards (default 300: 5 columns of 60) and a freeform canvas of as many cards with one
# link fewer, then measures:
#   - opening each: from the click that shows it until all its cards are in
#     the page and painted (the first setTimeout(0) after the next animation
#     frame);
#   - dragging with the real mouse, <drags> times (default 3) each: a board
#     card into the next column and a canvas card across the canvas, 30 moves
#     at 50 ms; from each pointermove's time stamp to the paint after it,
#     p50 / p95 / max over every move.
# Aims: drag p95 under 16 ms; opening under 300 ms.
set -eu

BUILD=$(cd "$1" && pwd)
DRAGS=${2:-3}
CARDS=${3:-300}
case "$CARDS" in *[!0-9]*|""|[0-9]) echo "cards must be a whole number of at least 10" >&2; exit 2 ;; esac
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"

MAKE="$IPC_JS"'
ipc("create_project", {title: "Boards", subtitle: "", revaro: "", synopsis: "", bookType: "fiction"})
.then(function (r) {
  var m = r[0], folder = r[1], writes = [], cols = [];
  for (var c = 0; c < 5; c++) cols.push({id: "col-" + c, title: "Column " + (c + 1)});
  m.boardColumns = cols;
  for (var i = 0; i < '"$CARDS"'; i++) {
    writes.push(ipc("write_beat", {folderName: folder, beat: {schemaVersion: 1, id: "beat-" + i, title: "Beat " + i,
      summary: "What happens in beat " + i + ", and why it matters to the story.", goal: "", conflict: "", outcome: "",
      charactersInvolved: "", loreInvolved: "", chapters: "", tags: i % 7 ? [] : ["key"], columnId: "col-" + (i % 5),
      boardOrder: Math.floor(i / 5), timelineOrder: i, createdAt: "2026-01-01T00:00:00Z", updatedAt: ""}}));
  }
  var cards = [], links = [];
  for (var k = 0; k < '"$CARDS"'; k++) {
    cards.push({id: "node-" + k, text: "Card " + k + "\nA line more", x: (k % 20) * 200, y: Math.floor(k / 20) * 120,
      tagIds: [], color: null, kind: ["note", "event", "character", "place", "question"][k % 5]});
    if (k) links.push({id: "link-" + k, from: "node-" + (k - 1), to: "node-" + k, direction: "forward"});
  }
  writes.push(ipc("write_freeform", {folderName: folder, document: {schemaVersion: 1, tags: [], canvases: [{id: "cv", name: "Big",
    colour: "#a78bfa", cards: cards, links: links, viewport: {x: 40, y: 40, zoom: 0.6}}]}}));
  return Promise.all(writes).then(function () { return ipc("write_manifest", {folderName: folder, manifest: m}); })
    .then(function () { done(folder); });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
echo "book: $CARDS beat cards in 5 columns, a canvas of $CARDS cards and $((CARDS - 1)) links"

reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="book-tile"]//button'
wait_for "the workspace" 'document.querySelector("[data-testid=tree-page-outline]")'

# Probes: pointer move to paint, and the time from a click until a condition holds and is painted.
js_async '
var B = window.__bench = {moves: [], on: false};
document.addEventListener("pointermove", function (e) {
  if (!B.on) return;
  var now = performance.now();
  var t0 = (e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 10000) ? e.timeStamp : now;
  requestAnimationFrame(function () { setTimeout(function () { B.moves.push(performance.now() - t0); }, 0); });
}, true);
B.open = function (selector, ready, cb) {
  var t0 = performance.now();
  document.querySelector(selector).click();
  (function poll() {
    if (ready()) requestAnimationFrame(function () { setTimeout(function () { cb(Math.round(performance.now() - t0)); }, 0); });
    else setTimeout(poll, 0);
  })();
};
done(1);' >/dev/null

opened() { # selector ready-expression
  js_async "window.__bench.open('$1', function () { try { return $2; } catch (e) { return false; } }, done);"; echo
}

BOARD_READY='document.querySelector("[data-testid=board-page][data-state=ready]") && document.querySelectorAll("[data-testid=board-card]").length === '"$CARDS"
CANVAS_READY='document.querySelector("[data-testid=freeform-canvas][data-state=ready][data-cards=\"'"$CARDS"'\"]") && document.querySelector(".react-flow__node")'
: >"$WORK/board-open"
: >"$WORK/canvas-open"
: >"$WORK/board-moves"
: >"$WORK/canvas-moves"

WID=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || true
# Where the page's (0, 0) lies in the window.
js_async 'window.__pm = null; window.addEventListener("mousemove", function (e) { window.__pm = [e.clientX, e.clientY]; }); done(1);' >/dev/null
xdotool mousemove --window "$WID" 60 70; sleep 0.2; xdotool mousemove --window "$WID" 61 71
wait_for "the mouse" 'window.__pm !== null'
set -- $(js_async 'done(window.__pm.join(" "));' | tr -d '"')
OX=$((61 - $1)) OY=$((71 - $2))
centre() { js_async "var r = document.querySelector('$1').getBoundingClientRect(); done(Math.round(r.left + r.width / 2 + $OX) + ' ' + Math.round(r.top + r.height / 2 + $OY));" | tr -d '"'; }

drag_moves() { # from-x from-y dx dy file
  x=$1 y=$2
  js_async 'window.__bench.moves = []; window.__bench.on = true; done(1);' >/dev/null
  xdotool mousemove --window "$WID" "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  i=1
  while [ "$i" -le 30 ]; do
    xdotool mousemove --window "$WID" $((x + $3 * i / 30)) $((y + $4 * i / 30))
    sleep 0.05
    i=$((i + 1))
  done
  xdotool mouseup 1
  sleep 0.5
  js_async 'window.__bench.on = false; done(window.__bench.moves.map(function (m) { return Math.round(m * 10) / 10; }).join(" "));' | tr -d '"' | tr ' ' '\n' | grep . >>"$5" || true
}

r=1
while [ "$r" -le "$DRAGS" ]; do
  # The board: opened from the outline page's button, then one card dragged into the next column.
  if [ "$r" -eq 1 ]; then opened '[data-testid=tree-page-outline]' "$BOARD_READY" >>"$WORK/board-open"
  else opened '[data-testid=outline-view-board]' "$BOARD_READY" >>"$WORK/board-open"; fi
  wait_for "the board" "$BOARD_READY"
  set -- $(centre '[data-testid=board-column][data-column=col-0] [data-testid=board-card]')
  drag_moves "$1" "$2" 250 40 "$WORK/board-moves"
  # The canvas: opened, then one card dragged across it.
  opened '[data-testid=outline-freeform-button]' "$CANVAS_READY" >>"$WORK/canvas-open"
  wait_for "the canvas" "$CANVAS_READY"
  set -- $(centre '.react-flow__node')
  drag_moves "$1" "$2" 200 120 "$WORK/canvas-moves"
  echo "run $r: board opened in $(tail -n1 "$WORK/board-open") ms, canvas in $(tail -n1 "$WORK/canvas-open") ms"
  r=$((r + 1))
done

pct() { # file label
  sort -n "$1" | awk -v l="$2" '{ v[NR] = $1 } END {
    if (!NR) { printf "%-34s no samples\n", l; exit }
    p50 = v[int((NR - 1) * 0.50) + 1]; p95 = v[int((NR - 1) * 0.95) + 1];
    printf "%-34s p50 %6.1f ms   p95 %6.1f ms   max %6.1f ms   (%d samples)\n", l, p50, p95, v[NR], NR }'
}
echo
pct "$WORK/board-open" "opening the board ($CARDS cards)"
pct "$WORK/canvas-open" "opening the canvas ($CARDS cards)"
pct "$WORK/board-moves" "board drag: move to paint"
pct "$WORK/canvas-moves" "canvas drag: move to paint"
