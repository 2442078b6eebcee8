#!/bin/sh
# Panning and zooming a large freeform canvas in the real window, run by hand (CTest runs it once
# on a canvas of 25 cards):
#
#   bench/canvas-pan-zoom.sh <build-dir> [pairs] [cards]
#
# Under Xvfb + openbox, in a temporary HOME, makes a book with two canvases of the
# same <cards> cards (default 500) and links between them: "Off" (no minimap, plain background) and "On" (the
# minimap and grid lines shown). In <pairs> interleaved pairs (default 5) each canvas
# is opened and panned by a real drag of the mouse from an empty spot of its pane and
# zoomed in and out by real wheel steps. The view lies amid the cards, so both canvases
# fill the pane (VERNACO_BENCH_VIEW=corner: the cards' top left corner, with the pane's
# left part empty; there the plain side repaints only the part with cards, while a moving
# grid repaints all of it, so the ratio weighs the empty part more than the grid). Every pointer move and wheel step is timed
# from its event to the paint after it: the time per frame. Prints the medians and
# 95th percentiles of both and the ratio on / off. Aim: at most 1.2.
# Then where the time goes: each side's pointer moves and wheel steps apart, and its
# slowest frames (VERNACO_BENCH_SLOWEST of them, default 8) with what happened in
# them: the time until the frame began and from there to its paint, the zoom, whether
# the grid's tile or the minimap's outline changed size, long tasks where the engine
# reports them. VERNACO_BENCH_FRAMES=<file> keeps every frame's line in <file>.
set -eu

BUILD=$(cd "$1" && pwd)
PAIRS=${2:-5}
CARDS=${3:-500}
case "$CARDS" in ''|*[!0-9]*|0) echo "cards: a number of cards, not '$CARDS'" >&2; exit 2 ;; esac
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"

# The second canvas's settings (VERNACO_BENCH_ON, to time one part alone).
ON=${VERNACO_BENCH_ON:-'{minimap: true, background: "lines"}'}
# The view: the cards' middle (cx, cy in canvas units, a card being about 150 x 60) near the
# pane's, or their corner.
case "${VERNACO_BENCH_VIEW:-middle}" in
  middle) VIEW='{x: 500 - 0.6 * cx, y: 375 - 0.6 * cy, zoom: 0.6}' ;;
  corner) VIEW='{x: 420, y: 20, zoom: 0.6}' ;;
  *) echo "VERNACO_BENCH_VIEW: middle or corner, not '$VERNACO_BENCH_VIEW'" >&2; exit 2 ;;
esac
case "$ON" in *"minimap: true"*) ON_MINIMAP=true ;; *) ON_MINIMAP=false ;; esac
MAKE="$IPC_JS"'
ipc("create_project", {title: "Canvas Panning", subtitle: "", revaro: "", synopsis: "", bookType: "fiction"})
.then(function (r) {
  var folder = r[1], cards = [], links = [];
  for (var k = 0; k < '"$CARDS"'; k++) {
    cards.push({id: "node-" + k, text: "Card " + k + "\nA line more", x: (k % 25) * 200, y: Math.floor(k / 25) * 120,
      tagIds: [], color: null, kind: ["note", "event", "character", "place", "question"][k % 5]});
    if (k) links.push({id: "link-" + k, from: "node-" + (k - 1), to: "node-" + k, direction: "forward"});
  }
  var cx = (Math.min(25, '"$CARDS"') - 1) * 100 + 75, cy = Math.floor(('"$CARDS"' - 1) / 25) * 60 + 30;
  function canvas(id, name, settings) {
    return {id: id, name: name, colour: "#a78bfa", cards: cards, links: links, viewport: '"$VIEW"', settings: settings};
  }
  return ipc("write_freeform", {folderName: folder, document: {schemaVersion: 1, tags: [], canvases: [
    canvas("off", "Off", {minimap: false, background: "none"}),
    canvas("on", "On", '"$ON"')]}})
    .then(function () { done(folder); });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
echo "book: two canvases of $CARDS cards and $((CARDS - 1)) links, one with the minimap and grid lines on"

reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
WID=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || true
# The program's first window (800 x 600) leaves the pane's lower part, and
# most of the minimap, below the page's view, where nothing is painted: the
# window is made large enough to show the whole pane (VERNACO_BENCH_WINDOW).
SIZE=${VERNACO_BENCH_WINDOW:-1280x960}
xdotool windowsize --sync "$WID" "${SIZE%x*}" "${SIZE#*x}" >/dev/null 2>&1 || true
wait_for "the window's new size" "window.innerWidth >= ${SIZE%x*} - 40"
click_xpath '//*[@data-testid="book-tile"]//button'
wait_for "the workspace" 'document.querySelector("[data-testid=tree-page-outline]")'
click_xpath '//*[@data-testid="tree-page-outline"]'
wait_for "the outline page" 'document.querySelector("[data-testid=outline-freeform-button]")'
click_xpath '//*[@data-testid="outline-freeform-button"]'
wait_for "the canvas" 'document.querySelector("[data-testid=freeform-canvas][data-state=ready][data-cards=\"'"$CARDS"'\"]")'

# The probe: each pointer move and wheel step, from its event to the paint after it. Beside the
# time, what the frame was made of, for the report of the slowest frames: the event's kind, the
# time until the frame began (the event's handlers and what ran before) and from there to the end
# of its paint, the zoom before and after, and whether the grid's tile or the minimap's outline
# changed size (both read from inline styles and attributes: no layout is forced). Long tasks
# too, where the engine reports them.
PROBE='
var F = window.__frames = [], LT = window.__longtasks = [];
function look() {
  var v = document.querySelector(".react-flow__viewport"), m = /scale\(([^)]+)\)/.exec(v ? v.style.transform : "");
  var l = document.querySelector(".freeform-grid-layer"), p = document.querySelector(".react-flow__background pattern");
  var o = document.querySelector("[data-testid=freeform-minimap-view]");
  return [m ? +m[1] : 0, (l && l.getAttribute("data-tile")) || (p ? p.getAttribute("width") : "-"), o ? (o.dataset.view || "").split(" ").slice(2).join("x") : "-"];
}
window.__probe = function (e) {
  var now = performance.now();
  var t0 = (e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 10000) ? e.timeStamp : now;
  var before = look(), i = F.length, f = null;
  F.push(null);
  requestAnimationFrame(function () {
    var r = performance.now();
    setTimeout(function () {
      var after = look(), end = performance.now();
      f = [Math.round(end - t0), Math.round(r - t0), Math.round(end - r), e.type === "wheel" ? "wheel" : "move",
        before[0].toFixed(3) + "_" + after[0].toFixed(3), before[1] === after[1] ? 0 : 1, before[2] === after[2] ? 0 : 1, Math.round(t0), Math.round(end)];
      F[i] = f;
    }, 0);
  });
};
document.addEventListener("pointermove", window.__probe, true);
document.addEventListener("wheel", window.__probe, true);
var types = (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes) || [];
if (types.indexOf("longtask") >= 0) {
  window.__lto = new PerformanceObserver(function (l) { l.getEntries().forEach(function (x) { LT.push([Math.round(x.startTime), Math.round(x.duration)]); }); });
  window.__lto.observe({type: "longtask"});
}
done(types.join(","));'
# One line per frame: ms, until the frame, the frame, kind, zoom, grid tile new, outline resized, start, end, long tasks in it.
UNPROBE='document.removeEventListener("pointermove", window.__probe, true); document.removeEventListener("wheel", window.__probe, true);
if (window.__lto) window.__lto.disconnect();
done(window.__frames.filter(Boolean).map(function (f) {
  var lt = window.__longtasks.filter(function (x) { return x[0] < f[8] && x[0] + x[1] > f[7]; }).map(function (x) { return x[1]; }).join("+") || "-";
  return f.join(" ") + " " + lt; }).join(";"));'

# The window position of a point of the canvas's pane: FX, FY as fractions of its size, from its left and top.
pane_at() {
  js_async "var r = document.querySelector('.freeform-flow').getBoundingClientRect(); done(Math.round(window.screenX + r.left + $1) + ' ' + Math.round(window.screenY + (window.outerHeight - window.innerHeight) + r.top + r.height * $2));" | tr -d '"'
}

run() { # canvas name: opens it, pans and zooms, prints the frame times
  click_xpath "//*[@data-testid=\"freeform-tab\"][.=\"$1\"]"
  wait_for "canvas $1 shown" "document.querySelector('.react-flow__node') && document.querySelector('[data-testid=freeform-tab].btn--primary').textContent === '$1' && (!!document.querySelector('.react-flow__minimap')) === ('$1' === 'On' && $ON_MINIMAP)"
  js_async "$PROBE" | tr -d '"' >"$WORK/types"
  if [ "$1" = On ] && [ "$ON_MINIMAP" = true ]; then
    seen=$(js_async "var r = document.querySelector('.react-flow__minimap').getBoundingClientRect(); done(r.bottom <= window.innerHeight && r.right <= window.innerWidth ? 'whole' : 'cut');" | tr -d '"')
    [ "$seen" = whole ] || echo "note: the minimap is not wholly in the page's view; its painting is under-counted" >&2
  fi
  # The drag starts on the pane itself, between cards, left of the middle.
  set -- $(js_async "var r = document.querySelector('.freeform-flow').getBoundingClientRect(); for (var dy = 0; dy < 200; dy += 3) for (var dx = 60; dx < 400; dx += 3) { var e = document.elementFromPoint(r.left + dx, r.top + r.height * 0.5 + dy); if (e && e.classList.contains('react-flow__pane')) { done(Math.round(window.screenX + r.left + dx) + ' ' + Math.round(window.screenY + (window.outerHeight - window.innerHeight) + r.top + r.height * 0.5 + dy)); return; } } done('none');" | tr -d '"')
  [ "$1" != none ] || die "no empty spot of the pane to drag from"
  x=$1 y=$2
  xdotool mousemove "$x" "$y" mousedown 1
  for i in $(seq 1 30); do xdotool mousemove "$((x + i * 8))" "$((y + i * 3))"; sleep 0.02; done
  for i in $(seq 1 30); do xdotool mousemove "$((x + 240 - i * 8))" "$((y + 90 - i * 3))"; sleep 0.02; done
  xdotool mouseup 1
  set -- $(pane_at 300 0.5)
  xdotool mousemove "$1" "$2"
  for i in $(seq 1 6); do xdotool click 4; sleep 0.05; done
  for i in $(seq 1 6); do xdotool click 5; sleep 0.05; done
  sleep 0.3
  js_async "$UNPROBE" | tr -d '"'
}

: >"$WORK/off"
: >"$WORK/on"
: >"$WORK/frames"
p=1
while [ "$p" -le "$PAIRS" ]; do
  for side in Off On; do
    lower=$(echo "$side" | tr 'A-Z' 'a-z')
    run "$side" | tr ';' '\n' | grep . | awk -v s="$lower" -v p="$p" '{ print s, p, NR - 1, $0 }' >>"$WORK/frames"
    awk -v s="$lower" '$1 == s { print $4 }' "$WORK/frames" >"$WORK/$lower"
  done
  echo "pair $p: off $(grep -c . "$WORK/off") frames so far, on $(grep -c . "$WORK/on")"
  p=$((p + 1))
done

echo "performance entry types: $(cat "$WORK/types")"
stat() { sort -n "$1" | grep . | awk '{ v[NR] = $1; s += $1 } END { printf "%d frames, median %d ms, p95 %d ms, mean %.1f ms", NR, v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.5)], s / NR }'; }
mean() { grep . "$1" | awk '{ s += $1 } END { print s / NR }'; }
echo
echo "minimap and grid off: $(stat "$WORK/off")"
echo "minimap and grid on:  $(stat "$WORK/on")"
awk -v a="$(mean "$WORK/off")" -v b="$(mean "$WORK/on")" 'BEGIN { printf "ratio on / off (mean time per frame): %.2f (aim: at most 1.20)\n", b / a }'

# Where the time goes: the frames of each kind, and the slowest ones with what happened in them.
# Fields of $WORK/frames: side pair index ms until-frame frame kind zoom grid-new outline-resized start end long-tasks.
echo
for side in off on; do
  awk -v s="$side" '$1 == s { n[$7]++; t[$7] += $4; if ($8 ~ /_/) { split($8, z, "_"); if (z[1] != z[2]) { zn++; zt += $4 } } }
    END { printf "%-3s by kind: pointer moves %d, mean %.1f ms; wheel steps %d, mean %.1f ms; frames that zoomed %d, mean %.1f ms\n",
      s, n["move"], n["move"] ? t["move"] / n["move"] : 0, n["wheel"], n["wheel"] ? t["wheel"] / n["wheel"] : 0, zn, zn ? zt / zn : 0 }' "$WORK/frames"
done
SLOWEST=${VERNACO_BENCH_SLOWEST:-8}
for side in off on; do
  echo "slowest frames, $side (ms = until the frame begins + the frame to its paint):"
  awk -v s="$side" '$1 == s' "$WORK/frames" | sort -k4,4nr | head -n "$SLOWEST" |
    awk '{ split($8, z, "_"); printf "  pair %s frame %3s %-5s %4d ms = %4d + %4d  zoom %s%s%s%s\n", $2, $3, $7, $4, $5, $6,
      (z[1] == z[2] ? z[1] : z[1] " to " z[2]), ($9 ? ", new grid tile" : ""), ($10 ? ", outline resized" : ""), ($13 != "-" ? ", long tasks " $13 " ms" : "") }'
done
# Every frame, for a closer look: VERNACO_BENCH_FRAMES=<file>.
if [ -n "${VERNACO_BENCH_FRAMES:-}" ]; then
  { echo "side pair frame ms until_frame frame kind zoom grid_new outline_resized start end long_tasks"; cat "$WORK/frames"; } >"$VERNACO_BENCH_FRAMES"
  echo "every frame: $VERNACO_BENCH_FRAMES"
fi
