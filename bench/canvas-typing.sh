#!/bin/sh
# Typing into a freeform canvas card in the real window, run by hand (CTest runs it once on tiny sizes):
#
#   bench/canvas-typing.sh <build-dir> [pairs]
#
# Under Xvfb + openbox, in a temporary HOME, makes a book whose canvas holds 300
# cards and 299 links, opens a card's text and types 43 characters with real key
# presses 30 ms apart; for comparison the same keys go into a bare text field laid
# over the home screen (the page idle, nothing else listening), in <pairs>
# interleaved pairs (default 6). Each run is timed from the first key's keydown to
# the paint after the field holds all 43 characters. Prints the totals, their
# median and the ratio card / bare field. Aim: the card within 1.2 times the bare
# field. Then tells whether the card's whole text, clicked away from at once, was stored.
set -eu

BUILD=$(cd "$1" && pwd)
PAIRS=${2:-6}
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

# Each pair runs in a program of its own (a second round of typing in the same session
# stalls the driver), and the figures of all pairs are summed up here.
if [ -z "${VERNACO_CANVAS_PAIR:-}" ] && [ "$PAIRS" -gt 1 ]; then
  all=$(mktemp)
  i=1
  while [ "$i" -le "$PAIRS" ]; do
    VERNACO_CANVAS_PAIR=$i "$0" "$1" 1 2>/dev/null | grep -E '^pair|stored' | sed "s/^pair 1/pair $i/" | tee -a "$all"
    i=$((i + 1))
  done
  b=$(sed -n 's/.*bare field \([0-9]*\) ms.*/\1/p' "$all" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  c=$(sed -n 's/.*canvas card \([0-9]*\) ms.*/\1/p' "$all" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo
  echo "bare text field: median $b ms"
  echo "canvas card:     median $c ms"
  awk -v b="$b" -v c="$c" 'BEGIN { printf "ratio card / bare: %.2f (aim: at most 1.20)\n", c / b }'
  rm -f "$all"
  exit 0
fi

. "$SRC/bench/window-bench.inc"

TEXT='Decide whether the storm comes first. Decid'
MAKE="$IPC_JS"'
ipc("create_project", {title: "Canvas Typing", subtitle: "", revaro: "", synopsis: "", bookType: "fiction"})
.then(function (r) {
  var folder = r[1], cards = [], links = [];
  for (var k = 0; k < 300; k++) {
    cards.push({id: "node-" + k, text: "Card " + k + "\nA line more", x: (k % 20) * 200, y: Math.floor(k / 20) * 120,
      tagIds: [], color: null, kind: ["note", "event", "character", "place", "question"][k % 5]});
    if (k) links.push({id: "link-" + k, from: "node-" + (k - 1), to: "node-" + k, direction: "forward"});
  }
  return ipc("write_freeform", {folderName: folder, document: {schemaVersion: 1, tags: [], canvases: [{id: "cv", name: "Big",
    colour: "#a78bfa", cards: cards, links: links, viewport: {x: 40, y: 40, zoom: 0.6}}]}})
    .then(function () { done(folder); });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
echo "book: a canvas of 300 cards and 299 links; $(printf '%s' "$TEXT" | wc -c | tr -d ' ') characters typed per run, 30 ms apart"

reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
WID=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || true

# The probe: from the first keydown into the focused field until it holds N characters, painted.
PROBE='
window.__typed = null;
(function () {
  var t0 = null, n = '"${#TEXT}"';
  function key() { if (t0 === null) t0 = performance.now(); }
  function input(e) {
    var f = e.target;
    if (t0 === null || (f.value || "").length < n) return;
    document.removeEventListener("keydown", key, true);
    document.removeEventListener("input", input, true);
    requestAnimationFrame(function () { setTimeout(function () { window.__typed = Math.round(performance.now() - t0); }, 0); });
  }
  document.addEventListener("keydown", key, true);
  document.addEventListener("input", input, true);
})();'

type_into() { # a script that empties and focuses the field, then calls done(1)
  js_async "$1" >/dev/null
  js_async "$PROBE done(1);" >/dev/null
  xdotool windowactivate --sync "$WID" >/dev/null 2>&1 || true
  xdotool type --delay 30 "$TEXT"
  wait_for "the typed text" 'window.__typed !== null'
  js_async 'done(window.__typed);'
}

BARE='
var f = document.getElementById("bench-bare");
if (!f) { f = document.createElement("textarea"); f.id = "bench-bare"; f.style.cssText = "position:fixed;left:20px;top:20px;width:300px;height:60px;z-index:99999"; document.body.appendChild(f); }
f.value = ""; f.focus(); done(1);'
CARD='
var f = document.querySelector("[data-testid=freeform-card-text]");
f.focus(); f.select(); document.execCommand("delete"); done(1);'

open_canvas() {
  js_async 'var f = document.getElementById("bench-bare"); if (f) f.remove(); done(1);' >/dev/null
  click_xpath '//*[@data-testid="book-tile"]//button'
  wait_for "the workspace" 'document.querySelector("[data-testid=tree-page-outline]")'
  click_xpath '//*[@data-testid="tree-page-outline"]'
  wait_for "the outline page" 'document.querySelector("[data-testid=outline-freeform-button]")'
  click_xpath '//*[@data-testid="outline-freeform-button"]'
  wait_for "the canvas" 'document.querySelector("[data-testid=freeform-canvas][data-state=ready][data-cards=\"300\"]") && document.querySelector(".react-flow__node")'
  js_async 'var n = document.querySelector(".react-flow__node[data-id=node-0]") || document.querySelector(".react-flow__node"); n.dispatchEvent(new MouseEvent("dblclick", {bubbles: true})); done(1);' >/dev/null
  wait_for "the card's text" 'document.querySelector("[data-testid=freeform-card-text]")'
}
go_home() {
  click_xpath '//*[@data-testid="go-home"]'
  wait_for "home" 'document.querySelector("[data-testid=book-tile] button")'
}

: >"$WORK/bare"
: >"$WORK/card"
p=1
while [ "$p" -le "$PAIRS" ]; do
  # Each pair from a freshly loaded home screen.
  reload_page
  wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
  type_into "$BARE" >>"$WORK/bare"; echo >>"$WORK/bare"
  open_canvas
  type_into "$CARD" >>"$WORK/card"; echo >>"$WORK/card"
  # A click away at once: the card must keep every character.
  click_xpath '//*[@data-testid="freeform-canvas-name"]'
  go_home
  echo "pair $p: bare field $(tail -n1 "$WORK/bare") ms, canvas card $(tail -n1 "$WORK/card") ms"
  p=$((p + 1))
done

med() { sort -n "$1" | grep . | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
b=$(med "$WORK/bare") c=$(med "$WORK/card")
echo
echo "bare text field: median $b ms"
echo "canvas card:     median $c ms"
awk -v b="$b" -v c="$c" 'BEGIN { printf "ratio card / bare: %.2f (aim: at most 1.20)\n", c / b }'
stored=$(grep -rl 'Decide whether the storm comes first. Decid' "$HOME" 2>/dev/null | grep freeform.json | head -n1 || true)
if [ -n "$stored" ]; then echo "the card's whole text is stored"; else echo "the card's whole text is NOT stored"; fi
