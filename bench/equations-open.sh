#!/bin/sh
# Equation typesetting on first open, run by hand (CTest runs it once on tiny sizes):
#
#   PIN_CPUS=a,b bench/equations-open.sh <build-dir> [runs] [formulas]
#
# Under Xvfb + openbox, in a temporary HOME, it makes a non-fiction book with one
# section holding <formulas> (default 500) different display formulas (fractions, sums, roots,
# matrices, Greek letters) between short paragraphs, then <runs> times (default
# 3) reloads the page and opens the book, so the typesetter loads afresh, and
# prints the time from the section's click to every formula typeset in the
# page (each equation block showing the typesetter's SVG), and from the editor's
# first formula in the page to the last, with the longest main-thread block
# seen meanwhile (a message-channel ping loop measures it), and the time until
# every formula in view is shown. Formulas kept from an earlier run are
# forgotten before each of these cold opens; a last run then opens the section
# again with them kept.
# The anchor, beside each cold open: MathJax alone in Node with the program's own
# typesetter module (bench/equations-node.mjs), the same formulas one after another,
# from its load to the last SVG, on the same cores; the ratio is ours over it.
# Each open also gives the processor time the page's process spent (all its threads, and
# its main thread), steadier than the times on a busy machine.
# Aims: the formulas typeset in at most 2x the anchor, no block over 50 ms.
# EQUATIONS_BLOCKS=1 lists every block over 50 ms of each open. The probe's ping runs on
# timers (blocks read up to a few ms long); EQUATIONS_PROBE=busy pings back to back, as the
# earlier figures were measured, at the cost of one core kept busy by the probe itself.
set -eu

BUILD=$(cd "$1" && pwd)
RUNS=${2:-3}
FORMULAS=${3:-500}
case "$FORMULAS" in *[!0-9]*|""|0) echo "formulas must be a whole number above 0" >&2; exit 2 ;; esac
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"
. "$SRC/scripts/node-env.sh"

# The probe's ping: a chain of timers (a few milliseconds apart, which leaves the cores to the
# page), or with EQUATIONS_PROBE=busy messages back to back, which keep one core busy all along.
case "${EQUATIONS_PROBE:-timer}" in busy) BUSY=1 ;; timer) BUSY=0 ;; *) die "EQUATIONS_PROBE is timer or busy" ;; esac
# The anchor's typesetter, bundled once (outside the timing); its formulas are the book's.
ANCHOR="$WORK/typesetter-node.mjs"
node "$SRC/bench/equations-node.mjs" bundle "$ANCHOR" || die "bundling the anchor's typesetter"
FORMS=$(node "$SRC/bench/equations-node.mjs" forms "$FORMULAS") || die "making the formulas"
anchor() {
  if [ -n "${PIN_CPUS:-}" ]; then taskset -c "$PIN_CPUS" node "$SRC/bench/equations-node.mjs" time "$FORMULAS" "$ANCHOR"
  else node "$SRC/bench/equations-node.mjs" time "$FORMULAS" "$ANCHOR"; fi
}

# Processor time of the page's process (every thread, and its main thread alone) in ms: less
# swayed by a busy machine than the times above, it shows the work an open costs.
page_pid() {
  for p in $(pgrep -f WebKitWebProcess); do
    pp=$(ps -o ppid= -p "$p" | tr -d ' ')
    case "$(cat "/proc/$pp/cmdline" 2>/dev/null | tr '\0' ' ')" in *"${BIN:-$BUILD}/tamsu-revaro"*) echo "$p"; return ;; esac
  done
}
# utime + stime of a /proc stat file (a process: all its threads; a task: one thread), in ms.
cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d\n", ($12 + $13) * 1000 / hz }' "$1"
}

MAKE="$IPC_JS"'
var forms = '"$FORMS"';
ipc("create_project", {title: "Formulas", subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction"})
.then(function (r) {
  var m = r[0], folder = r[1], chapter = m.structure[0], scene = chapter.scenes[0], content = [];
  for (var i = 0; i < '"$FORMULAS"'; i++) {
    content.push({type: "paragraph", content: [{type: "text", text: "Formula " + (i + 1) + " follows."}]});
    content.push({type: "equation", attrs: {tex: forms[i]}});
  }
  m.lastEditPosition = {chapterId: chapter.id, sceneId: scene.id};
  return ipc("write_scene", {folderName: folder, scene: {schemaVersion: 1, id: scene.id, wordCount: 1500,
      updatedAt: new Date().toISOString(), doc: {type: "doc", content: content}}})
    .then(function () { return ipc("write_manifest", {folderName: folder, manifest: m}); })
    .then(function () { done(folder + "|" + scene.id); });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'') die "making the book: $made" ;; esac
SCENE=$(printf '%s' "$made" | cut -d'|' -f2)
echo "book: one section of $FORMULAS display formulas"

r=1
while [ "$r" -le $((RUNS + 1)) ]; do
  if [ "$r" -le "$RUNS" ]; then
    js_async 'var q = indexedDB.deleteDatabase("vernaco-formulas"); q.onsuccess = q.onerror = q.onblocked = function () { done(1); };' >/dev/null
  fi
  reload_page
  wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
  # The probe: when the first and the last formula were typeset, and the longest block.
  js_async '
var B = window.__eq = {first: 0, all: 0, block: 0, start: 0, view: 0, ready: 0, gaps: []};
/* The formulas in view are found once (a single layout), then only their state is read. */
var inView = null, look = setInterval(function () {
  if (!B.start) return;
  if (!inView) {
    var eqs = document.querySelectorAll("[data-testid=equation]"), h = window.innerHeight;
    if (!eqs.length) return;
    inView = Array.prototype.filter.call(eqs, function (e) { var b = e.getBoundingClientRect(); return b.bottom > 0 && b.top < h; });
  }
  if (inView.length && inView.every(function (e) { return e.dataset.state === "ready"; })) { B.view = performance.now(); clearInterval(look); }
}, 50);
/* Each block over 50 ms is noted with when it began (from the click) and how many formulas were drawn then. */
var prev = performance.now(), readyBefore = 0, busy = '"$BUSY"', ch = new MessageChannel();
function ping() { var now = performance.now(); B.block = Math.max(B.block, now - prev);
  if (B.start && now - prev > 50) B.gaps.push([Math.round(prev - B.start), Math.round(now - prev), readyBefore]);
  prev = now; readyBefore = B.ready; if (!B.all) { if (busy) ch.port2.postMessage(0); else setTimeout(ping, 0); } }
ch.port1.onmessage = ping;
ping();
/* Formulas drawn are counted from the changes themselves (a whole-page query after each change
   would keep the page busy itself); the count is checked against the page once it is reached. */
var READY = "[data-testid=equation][data-state=ready]", drawn = new Set();
function note(e) { if (e.matches && e.matches("[data-testid=equation]")) { if (e.dataset.state === "ready") drawn.add(e); else drawn.delete(e); } }
new MutationObserver(function (records) {
  records.forEach(function (r) {
    if (r.type === "attributes") return note(r.target);
    r.addedNodes.forEach(function (n) { if (n.nodeType !== 1) return; note(n); if (n.namespaceURI === "http://www.w3.org/1999/xhtml") n.querySelectorAll(READY).forEach(note); });
  });
  B.ready = drawn.size;
  if (B.ready && !B.first) B.first = performance.now();
  if (B.ready >= '"$FORMULAS"' && !B.all && document.querySelectorAll(READY).length >= '"$FORMULAS"') B.all = performance.now();
}).observe(document.body, {subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"]});
done(1);' >/dev/null
  WEB=$(page_pid); [ -n "$WEB" ] || die "no page process found"
  cpu0=$(cpu_ms "/proc/$WEB/stat"); main0=$(cpu_ms "/proc/$WEB/task/$WEB/stat")
  click_xpath '//*[@data-testid="book-tile"]//button'
  js_async 'window.__eq.start = performance.now(); done(1);' >/dev/null
  wait_for "every formula typeset" 'window.__eq.all > 0' 1200
  cpu="processor time of the page's process $(( $(cpu_ms "/proc/$WEB/stat") - cpu0 )) ms, its main thread $(( $(cpu_ms "/proc/$WEB/task/$WEB/stat") - main0 )) ms"
  wait_for "the formulas in view" 'window.__eq.view > 0' 1200
  out=$(js_async 'var B = window.__eq; var pre = 0, post = 0, n = 0; B.gaps.forEach(function (g) { if (g[0] < 0) return; n++; if (g[2]) post = Math.max(post, g[1]); else pre = Math.max(pre, g[1]); });
done([Math.round(B.all - B.start), Math.round(B.all - B.first), Math.round(B.block), Math.round(B.view - B.start), n, pre, post].join(" "));' | sed 's/"//g')
  set -- $out
  blocks="blocks over 50 ms after the click: $5 (longest before the first formula was drawn $6 ms, after $7 ms)"
  [ -z "${EQUATIONS_BLOCKS:-}" ] || echo "blocks (from the click ms, length ms, formulas drawn): $(js_async 'done(JSON.stringify(window.__eq.gaps));')"
  if [ "$r" -le "$RUNS" ]; then
    ours=$1
    echo "run $r (cold): book click to the formulas in view $4 ms; to $FORMULAS typeset $ours ms; first to last formula $2 ms; longest main-thread block $3 ms; $blocks; $cpu"
    # The anchor runs while the program waits on its home screen, on the same cores.
    set -- $(anchor)
    [ "${2:-}" = "$FORMULAS" ] || die "the anchor typeset ${2:-none} of $FORMULAS formulas"
    RATIOS="${RATIOS:-} $(awk -v a="$ours" -v b="$1" 'BEGIN { printf "%.2f", a / b }')"
    echo "run $r anchor: MathJax alone in Node $1 ms; ours / anchor $(echo "$RATIOS" | awk '{ print $NF }')"
  else
    echo "reopen (kept): book click to the formulas in view $4 ms; to $FORMULAS typeset $1 ms; first to last formula $2 ms; longest main-thread block $3 ms; $blocks; $cpu"
  fi
  r=$((r + 1))
done
echo "ours / anchor by run:$RATIOS; median $(echo "$RATIOS" | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : sprintf("%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2) }'); load: $(uptime | sed 's/.*load/load/')"
rm -rf "${BIN:-}"
