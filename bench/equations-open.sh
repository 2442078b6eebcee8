#!/bin/sh
# Equation typesetting on first open, run by hand (CTest runs it once on tiny sizes):
#
#   bench/equations-open.sh <build-dir> [runs] [formulas]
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
# Aim: the 500 formulas typeset in under 1 s of the section being open.
set -eu

BUILD=$(cd "$1" && pwd)
RUNS=${2:-3}
FORMULAS=${3:-500}
case "$FORMULAS" in *[!0-9]*|""|0) echo "formulas must be a whole number above 0" >&2; exit 2 ;; esac
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }

. "$SRC/bench/window-bench.inc"

MAKE="$IPC_JS"'
var forms = ["\\frac{a_{N}}{b_{N}} + \\sqrt{N+x}", "\\sum_{k=1}^{N} k^2 = \\frac{N(N+1)(2N+1)}{6}", "\\int_0^{N} e^{-x^2}\\,dx",
  "\\begin{pmatrix} N & 1 \\\\ 0 & N \\end{pmatrix}", "\\alpha_N + \\beta^N \\leq \\gamma", "\\lim_{x \\to N} \\frac{\\sin x}{x}",
  "x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a} + N", "\\overbrace{1 + \\cdots + N}^{N\\text{ terms}}"];
ipc("create_project", {title: "Formulas", subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction"})
.then(function (r) {
  var m = r[0], folder = r[1], chapter = m.structure[0], scene = chapter.scenes[0], content = [];
  for (var i = 0; i < '"$FORMULAS"'; i++) {
    content.push({type: "paragraph", content: [{type: "text", text: "Formula " + (i + 1) + " follows."}]});
    content.push({type: "equation", attrs: {tex: forms[i % forms.length].replace(/N/g, String(i + 1))}});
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
  js_async 'setTimeout(function () { location.reload(); }, 0); done(1);' >/dev/null
  sleep 1
  wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
  # The probe: when the first and the last formula were typeset, and the longest block.
  js_async '
var B = window.__eq = {first: 0, all: 0, block: 0, start: 0, view: 0};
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
var ch = new MessageChannel(), prev = performance.now();
ch.port1.onmessage = function () { var now = performance.now(); B.block = Math.max(B.block, now - prev); prev = now; if (!B.all) ch.port2.postMessage(0); };
ch.port2.postMessage(0);
new MutationObserver(function () {
  var ready = document.querySelectorAll("[data-testid=equation][data-state=ready]").length;
  if (ready && !B.first) B.first = performance.now();
  if (ready >= '"$FORMULAS"' && !B.all) B.all = performance.now();
}).observe(document.body, {subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"]});
done(1);' >/dev/null
  click_xpath '//*[@data-testid="book-tile"]//button'
  js_async 'window.__eq.start = performance.now(); done(1);' >/dev/null
  wait_for "every formula typeset" 'window.__eq.all > 0' 1200
  wait_for "the formulas in view" 'window.__eq.view > 0' 1200
  out=$(js_async 'var B = window.__eq; done([Math.round(B.all - B.start), Math.round(B.all - B.first), Math.round(B.block), Math.round(B.view - B.start)].join(" "));' | sed 's/"//g')
  set -- $out
  if [ "$r" -le "$RUNS" ]; then what="run $r (cold)"; else what="reopen (kept)"; fi
  echo "$what: book click to the formulas in view $4 ms; to $FORMULAS typeset $1 ms; first to last formula $2 ms; longest main-thread block $3 ms"
  r=$((r + 1))
done
