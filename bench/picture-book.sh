#!/bin/sh
# Speed of the picture-book editor and page renderer in the real window, run by hand (CTest runs it once on tiny sizes):
#
#   bench/picture-book.sh <build-dir> [runs] [pages]
#
# Under Xvfb + openbox, in a temporary HOME, it makes a picture book of <pages> pages (default 200)
# and one of 60 (or <pages>, when fewer)
# (every page a 1600 × 1200 picture and a sentence or two of text), then measures:
#   - opening the 200-page book: from the click on its tile until the editor shows its pages and
#     has painted (the first setTimeout(0) after the next animation frame);
#   - rendering one page at 300 dpi with bleed through the page renderer (2588 × 2625 pixels),
#     <runs> times (default 5), the picture already decoded after the first;
#   - typing 40 characters into a text box of the 60-page book: each keydown's time stamp to the
#     paint after it;
#   - dragging the page's picture on the stage with the real mouse, 30 moves at 50 ms, <runs>
#     times: each pointermove's time stamp to the paint after it.
# Aims: typing and dragging p95 under 16 ms; opening under 1 s.
set -eu

BUILD=$(cd "$1" && pwd)
RUNS=${2:-5}
PAGES=${3:-200}
case "$PAGES" in *[!0-9]*|""|0) echo "pages must be a whole number above 0" >&2; exit 2 ;; esac
SMALL_PAGES=$(( PAGES < 60 ? PAGES : 60 ))
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"

MAKE="$IPC_JS"'
function picture() {
  var c = document.createElement("canvas"); c.width = 1600; c.height = 1200;
  var x = c.getContext("2d"), g = x.createLinearGradient(0, 0, 1600, 1200);
  g.addColorStop(0, "#1d4ed8"); g.addColorStop(0.5, "#f59e0b"); g.addColorStop(1, "#16a34a");
  x.fillStyle = g; x.fillRect(0, 0, 1600, 1200);
  for (var i = 0; i < 40; i++) { x.fillStyle = "hsl(" + (i * 37) % 360 + ",70%,60%)"; x.beginPath(); x.arc((i * 211) % 1600, (i * 137) % 1200, 60, 0, 7); x.fill(); }
  return new Promise(function (res) { c.toBlob(function (b) { b.arrayBuffer().then(function (a) { res(Array.from(new Uint8Array(a))); }); }, "image/png"); });
}
function book(title, n) {
  return ipc("create_project", {title: title, subtitle: "", revaro: "", synopsis: "", bookType: "children"}).then(function (r) {
    var folder = r[1], pages = [], scene = "scene-1";
    for (var i = 0; i < n; i++) pages.push({id: "page-" + i, layout: "full", bgColor: "#ffffff", beat: "", brief: "", sceneId: scene,
      image: {id: "pic-" + i, path: "", fit: "fill", frame: {x: 4.41, y: 4.41, w: 91.18, h: 91.18}, naturalW: 1600, naturalH: 1200},
      textBoxes: [{id: "box-" + i, text: "Page " + (i + 1) + ". The little fox looked up at the very big moon and smiled.", frame: {x: 8, y: 68, w: 84, h: 24},
        fontFamily: "Lora", fontSize: 22, color: "#ffffff", align: "center", valign: "middle", bold: false, italic: false, backing: "outline"}]});
    return {folder: folder, doc: {schemaVersion: 1, format: {presetId: "8.5x8.5", widthIn: 8.5, heightIn: 8.5}, pages: pages,
      sections: [{id: "sec-1", title: "Section 1", scenes: [{id: scene, title: "Scene 1"}]}]}};
  });
}
picture().then(function (bytes) {
  return Promise.all([book("Two Hundred", '"$PAGES"'), book("Sixty", '"$SMALL_PAGES"')]).then(function (books) {
    return Promise.all(books.map(function (b) {
      return ipc("import_manuscript_image_bytes", {folderName: b.folder, extension: "png", bytes: bytes}).then(function (path) {
        b.doc.pages.forEach(function (p) { p.image.path = path; });
        return ipc("write_picture_book", {folderName: b.folder, document: b.doc});
      });
    })).then(function () { done(books.map(function (b) { return b.folder; }).join("|")); });
  });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the books: $made" ;; esac
BIG=${made%%|*}
SMALL=${made#*|}
echo "books: $BIG ($PAGES pages), $SMALL ($SMALL_PAGES pages)"

reload_page
tile() { printf "document.querySelector('[data-testid=book-tile][data-folder=\"%s\"] button')" "$1"; }
wait_for "the home screen" "$(tile "$BIG") && $(tile "$SMALL") && !document.getElementById('splash')"

js_async '
var B = window.__bench = {moves: [], keys: [], on: false};
function after(list, t) { var now = performance.now(); var t0 = (t > 0 && t <= now && now - t < 10000) ? t : now;
  requestAnimationFrame(function () { setTimeout(function () { list.push(performance.now() - t0); }, 0); }); }
document.addEventListener("pointermove", function (e) { if (B.on) after(B.moves, e.timeStamp); }, true);
document.addEventListener("keydown", function (e) { if (B.on) after(B.keys, e.timeStamp); }, true);
B.t0 = null;
document.addEventListener("click", function () { if (B.t0 === null) B.t0 = performance.now(); }, true);
B.opened = function (cb) {
  var end = performance.now() + 120000;
  (function poll() {
    var e = document.querySelector("[data-testid=pb-editor][data-state=ready]");
    if (B.t0 !== null && e && document.querySelectorAll("[data-testid=pb-thumb]").length === Number(e.dataset.pages) && document.querySelector("[data-testid=pb-stage] [data-testid=pb-picture] img"))
      requestAnimationFrame(function () { setTimeout(function () { cb(Math.round(performance.now() - B.t0)); B.t0 = null; }, 0); });
    else if (performance.now() > end) cb("never: " + Array.from(document.querySelectorAll("[data-testid]")).slice(0, 40).map(function (x) { return x.dataset.testid + (x.dataset.state ? "=" + x.dataset.state : ""); }).join(" "));
    else setTimeout(poll, 20);
  })();
};
done(1);' >/dev/null

: >"$WORK/open" ; : >"$WORK/render" ; : >"$WORK/keys" ; : >"$WORK/moves"
click_xpath "//*[@data-testid='book-tile'][@data-folder='$BIG']//button"
js_async "window.__bench.opened(done);" >>"$WORK/open"; echo >>"$WORK/open"
echo "opened the $PAGES-page book in $(tail -n1 "$WORK/open") ms"

i=1
while [ "$i" -le "$RUNS" ]; do
  js_async 'var d = window.__vernacoPictureBook, pg = document.querySelector("[data-testid=pb-editor]"); var t0 = performance.now();
    d.pixels(d.page(0), {dpi: 300, bleed: true, pageIndex: 0}, [[0, 0]]).then(function (r) { done(Math.round(performance.now() - t0) + " " + r.width + "x" + r.height); }, function (e) { done("error " + e); });' |
    tr -d '"' >>"$WORK/render"
  echo >>"$WORK/render"
  i=$((i + 1))
done
echo "rendered one page at 300 dpi with bleed: $(tr '\n' ';' <"$WORK/render")"
cut -d' ' -f1 "$WORK/render" | grep . >"$WORK/render-ms" || true

# The 60-page book: typing and dragging.
click_xpath '//*[@data-testid="go-home"]'
wait_for "the home screen" "$(tile "$SMALL")"
click_xpath "//*[@data-testid='book-tile'][@data-folder='$SMALL']//button"
js_async "window.__bench.opened(done);" >/dev/null

WID=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || true
js_async 'window.__pm = null; window.addEventListener("mousemove", function (e) { window.__pm = [e.clientX, e.clientY]; }); done(1);' >/dev/null
xdotool mousemove --window "$WID" 60 70; sleep 0.2; xdotool mousemove --window "$WID" 61 71
wait_for "the mouse" 'window.__pm !== null'
set -- $(js_async 'done(window.__pm.join(" "));' | tr -d '"')
OX=$((61 - $1)) OY=$((71 - $2))
centre() { js_async "var r = document.querySelector('$1').getBoundingClientRect(); done(Math.round(r.left + r.width / 2 + $OX) + ' ' + Math.round(r.top + r.height / 2 + $OY));" | tr -d '"'; }

click_xpath '//*[@data-testid="pb-inspector-text"]'
wait_for "the text panel" 'document.querySelector("[data-testid=pb-box-text]")'
set -- $(centre '[data-testid=pb-box-text]')
xdotool mousemove --window "$WID" "$1" "$2" click 1
sleep 0.3
js_async 'window.__bench.keys = []; window.__bench.on = true; done(1);' >/dev/null
xdotool type --delay 60 ' And then the moon smiled back at her too!'
sleep 0.5
js_async 'window.__bench.on = false; done(window.__bench.keys.map(function (m) { return Math.round(m * 10) / 10; }).join(" "));' | tr -d '"' | tr ' ' '\n' | grep . >>"$WORK/keys" || true

r=1
while [ "$r" -le "$RUNS" ]; do
  set -- $(centre '[data-testid=pb-stage] [data-testid=pb-picture]')
  x=$1 y=$2
  js_async 'window.__bench.moves = []; window.__bench.on = true; done(1);' >/dev/null
  xdotool mousemove --window "$WID" "$x" "$y"; sleep 0.2; xdotool mousedown 1
  i=1
  dx=$(( r % 2 ? 60 : -60 ))
  while [ "$i" -le 30 ]; do
    xdotool mousemove --window "$WID" $((x + dx * i / 30)) $((y + 20 * i / 30)); sleep 0.05; i=$((i + 1))
  done
  xdotool mouseup 1
  sleep 0.5
  js_async 'window.__bench.on = false; done(window.__bench.moves.map(function (m) { return Math.round(m * 10) / 10; }).join(" "));' | tr -d '"' | tr ' ' '\n' | grep . >>"$WORK/moves" || true
  r=$((r + 1))
done

pct() { # file label
  sort -n "$1" | awk -v l="$2" '{ v[NR] = $1 } END {
    if (!NR) { printf "%-44s no samples\n", l; exit }
    p50 = v[int((NR - 1) * 0.50) + 1]; p95 = v[int((NR - 1) * 0.95) + 1];
    printf "%-44s p50 %7.1f ms   p95 %7.1f ms   max %7.1f ms   (%d samples)\n", l, p50, p95, v[NR], NR }'
}
echo
pct "$WORK/open" "opening a $PAGES-page book"
pct "$WORK/render-ms" "one page at 300 dpi with bleed"
pct "$WORK/keys" "typing in a text box ($SMALL_PAGES pages): key to paint"
pct "$WORK/moves" "dragging a picture ($SMALL_PAGES pages): move to paint"
