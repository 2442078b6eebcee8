#!/bin/sh
# Speed of the cover designer in the real window, run by hand (CTest runs it once on tiny sizes):
#
#   bench/cover-designer.sh <build-dir> [opens] [drags]
#
# Under Xvfb + openbox, in a temporary HOME, it makes a book whose paperback
# design has a full-wrap picture (3900 × 2800 pixels) and ten decorated texts
# (glow, shadow, outline, 3D, neon, echo, box, gradient, curve and wear), then
# measures:
#   - opening the designer from the book's Cover menu until the design is on the
#     canvas and painted: the first time (the module and the canvas library are
#     fetched) and <opens> later times (default 3);
#   - dragging a text with the real mouse, <drags> times (default 3), 30 moves at
#     50 ms: from each pointermove's time stamp to the paint after it, p50 / p95 / max,
#     and the time the canvas library spends drawing each of those frames.
# It also prints the entry script's size and whether the canvas library stayed out of it.
# Aims: drag p95 under 16 ms; opening later under 300 ms.
set -eu

BUILD=$(cd "$1" && pwd)
OPENS=${2:-3}
DRAGS=${3:-3}
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"

MAKE="$IPC_JS"'
var c = document.createElement("canvas"); c.width = 3900; c.height = 2800;
var x = c.getContext("2d"), g = x.createLinearGradient(0, 0, 3900, 2800);
g.addColorStop(0, "#123456"); g.addColorStop(0.5, "#a04070"); g.addColorStop(1, "#f0c040");
x.fillStyle = g; x.fillRect(0, 0, 3900, 2800);
for (var i = 0; i < 400; i++) { x.fillStyle = "hsla(" + (i * 37 % 360) + ",70%,60%,0.4)"; x.beginPath(); x.arc((i * 977) % 3900, (i * 631) % 2800, 40 + i % 90, 0, 7); x.fill(); }
var src = c.toDataURL("image/jpeg", 0.85);
var fx = [{glow: {on: true}}, {shadow: {on: true}}, {outline: {on: true}}, {extrude: {on: true}}, {neon: {on: true}},
  {echo: {on: true}}, {box: {on: true}}, {fillMode: "gradient"}, {curve: 90}, {distress: {on: true}}];
var objects = [{type: "Image", src: src, left: 637.5, top: 462.5, originX: "center", originY: "center", width: 3900, height: 2800,
  scaleX: 1275 / 3900, scaleY: 925 / 2800 * 1.0, place: "wrap"}];
for (var k = 0; k < 10; k++) objects.push({type: "FxText", text: "Effect " + (k + 1), left: 700 + (k % 2) * 280, top: 120 + k * 70,
  originX: "center", originY: "center", width: 260, fontSize: 40, fontFamily: "Montserrat", fontWeight: "bold", textAlign: "center", fx: fx[k]});
var doc = {v: 2, kind: "paperback", bg: "#20242c", autoBg: false, smart: {style: "off", seed: 1, blur: 40, darken: 10},
  book: {title: "Bench", revaro: "", words: 0, paraLengths: [], headings: 0}, trimId: "6x9", paper: "cream", pages: 200,
  pagesAuto: false, autoText: false, template: "blurb", blurb: "", bio: "", photoUrl: null, overrideOn: false, overrideW: "",
  canvas: {objects: objects}};
ipc("create_project", {title: "Bench", subtitle: "", revaro: "", synopsis: "", bookType: "fiction"})
.then(function (r) { var folder = r[1];
  return ipc("write_cover_project", {folderName: folder, kind: "paperback", json: JSON.stringify(doc)}).then(function () { done(folder); }); })
.catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
echo "book: a 6 × 9 in paperback design, a full-wrap picture of 3900 × 2800 and ten decorated texts"

reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="book-tile"]//button'
wait_for "the workspace" 'document.querySelector("[data-testid=workspace-cover]")'

js_async '
var B = window.__bench = {moves: [], frames: [], on: false};
document.addEventListener("pointermove", function (e) {
  if (!B.on) return;
  var now = performance.now();
  var t0 = (e.timeStamp > 0 && e.timeStamp <= now && now - e.timeStamp < 10000) ? e.timeStamp : now;
  requestAnimationFrame(function () { setTimeout(function () { B.moves.push(performance.now() - t0); }, 0); });
}, true);
B.open = function (cb) {
  document.querySelector("[data-testid=workspace-cover]").click();
  setTimeout(function () {
    var t0 = performance.now();
    document.querySelector("[data-testid=workspace-cover-paperback]").click();
    (function poll() {
      var d = window.__vernacoCover, s = document.querySelector("[data-testid=screen-covers]");
      if (s && d && d.wrap && d.objects().length === 11 && d.objects()[0].getElement && d.objects()[0].getElement().complete !== false) {
        /* The time the canvas library spends drawing each frame, apart from the wait for it. */
        var draw = d.canvas.renderCanvas.bind(d.canvas);
        d.canvas.renderCanvas = function (ctx, objs) { var t = performance.now(); var r = draw(ctx, objs); if (B.on) B.frames.push(performance.now() - t); return r; };
        requestAnimationFrame(function () { setTimeout(function () { cb(Math.round(performance.now() - t0)); }, 0); });
      } else setTimeout(poll, 0);
    })();
  }, 0);
};
done(1);' >/dev/null

: >"$WORK/open-first"
: >"$WORK/open-later"
: >"$WORK/moves"
: >"$WORK/frames"
WID=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || true
js_async 'window.__pm = null; window.addEventListener("mousemove", function (e) { window.__pm = [e.clientX, e.clientY]; }); done(1);' >/dev/null
xdotool mousemove --window "$WID" 60 70; sleep 0.2; xdotool mousemove --window "$WID" 61 71
wait_for "the mouse" 'window.__pm !== null'
set -- $(js_async 'done(window.__pm.join(" "));' | tr -d '"')
OX=$((61 - $1)) OY=$((71 - $2))

drag_moves() { # from-x from-y dx dy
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
  js_async 'window.__bench.on = false; done(window.__bench.moves.map(function (m) { return Math.round(m * 10) / 10; }).join(" "));' | tr -d '"' | tr ' ' '\n' | grep . >>"$WORK/moves" || true
  js_async 'done(window.__bench.frames.map(function (m) { return Math.round(m * 10) / 10; }).join(" ")); window.__bench.frames = [];' | tr -d '"' | tr ' ' '\n' | grep . >>"$WORK/frames" || true
}

r=0
while [ "$r" -le "$OPENS" ]; do
  t=$(js_async 'window.__bench.open(done);')
  if [ "$r" -eq 0 ]; then echo "$t" >>"$WORK/open-first"; else echo "$t" >>"$WORK/open-later"; fi
  echo "open $r: $t ms"
  if [ "$r" -lt "$DRAGS" ]; then
    # The centre of the first decorated text on the screen.
    set -- $(js_async 'var d = window.__vernacoCover, o = d.objects()[1], p = o.getCenterPoint(), r = d.canvas.upperCanvasEl.getBoundingClientRect(), z = d.canvas.getZoom();
      done(Math.round(r.left + p.x * z) + " " + Math.round(r.top + p.y * z));' | tr -d '"')
    drag_moves $(($1 + OX)) $(($2 + OY)) 160 60
  fi
  js_async 'document.querySelector("[data-testid=cover-close]").click(); done(1);' >/dev/null
  wait_for "the workspace again" 'document.querySelector("[data-testid=workspace-cover]") && !document.querySelector("[data-testid=screen-covers]")'
  r=$((r + 1))
done

pct() { # file label
  sort -n "$1" | awk -v l="$2" '{ v[NR] = $1 } END {
    if (!NR) { printf "%-40s no samples\n", l; exit }
    p50 = v[int((NR - 1) * 0.50) + 1]; p95 = v[int((NR - 1) * 0.95) + 1];
    printf "%-40s p50 %6.1f ms   p95 %6.1f ms   max %6.1f ms   (%d samples)\n", l, p50, p95, v[NR], NR }'
}
echo
pct "$WORK/open-first" "opening the designer, first time"
pct "$WORK/open-later" "opening the designer, later"
pct "$WORK/moves" "dragging a text: move to paint"
pct "$WORK/frames" "dragging a text: drawing one frame"
# The interface the program was built with (the build packs its own), else the source tree's.
DIST="$BUILD/src/shell/ui/dist"
[ -f "$DIST/index.html" ] || DIST="$SRC/interface/dist"
if [ -f "$DIST/index.html" ]; then
  entry=$(sed -n 's/.*<script type="module"[^>]*src="\/\(assets\/[^"]*\.js\)".*/\1/p' "$DIST/index.html" | head -n1)
  [ -n "$entry" ] && echo "entry script $entry: $(wc -c <"$DIST/$entry") bytes; canvas library in it: $(grep -c 'FxText\|fabric' "$DIST/$entry" || true) matches"
  for f in "$DIST"/assets/CoverDesigner-*.js "$DIST"/assets/StyledTextDialog-*.js; do [ -f "$f" ] && echo "designer chunk $(basename "$f"): $(wc -c <"$f") bytes"; done
fi
