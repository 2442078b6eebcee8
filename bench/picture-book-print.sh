#!/bin/sh
# The print PDF of a 32-page picture book at 300 dpi with bleed, run by hand (CTest runs it once on tiny sizes):
#
#   bench/picture-book-print.sh <build-dir> [cpus] [pages] [runs]
#
# Under Xvfb + openbox, in a temporary HOME, the program runs pinned to <cpus>
# (default "0-3"); the picture-book sample's pages, repeated to <pages> (default
# 32), are made into the print PDF by the path the export dialog takes, <runs>
# times (default 2) with the pages drawn in the frame workers and once drawn one
# after another in the window, the way it was. Each run is timed beside pdf-lib
# writing the same page pictures alone (the floor; aim: at most 3 times it), with
# the longest the interface thread went without running a timer (aim: under
# 50 ms). The first worker-drawn PDF and the window-drawn one are then rendered
# by pdftoppm and compared pixel for pixel.
#
# On cores 2-5 of the development machine under a load of about 8, 27 runs:
# 3.3-7.4 s (median 3.8 s) against pdf-lib's 0.43-0.86 s, 5-11x (median
# about 7.8x); the longest stretch 25-175 ms, the long ones mostly in the
# first run after the program starts. WebKit's JPEG encode is two thirds of a
# page's cost in a worker; bench/page-jpeg-routes.sh times the alternative.
set -eu

BUILD=$(cd "$1" && pwd)
CPUS=${2:-0-3}
PAGES=${3:-32}
RUNS=${4:-2}
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$BUILD/tamsu-revaro" ] || { echo "no program at $BUILD/tamsu-revaro (build with the shell on)" >&2; exit 2; }
for t in taskset pdftoppm pdfinfo python3; do command -v "$t" >/dev/null 2>&1 || { echo "no $t on PATH" >&2; exit 2; }; done

# The program runs pinned to CPUS, from a copy window-bench.inc makes.
PIN_CPUS=$CPUS

. "$SRC/bench/window-bench.inc"

reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=screen-home]") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="home-settings"]'
wait_for "the settings" 'document.querySelector("[data-testid=settings-nav-help]")'
click_xpath '//*[@data-testid="settings-nav-help"]'
wait_for "the help section" 'document.querySelector("[data-testid=replay-children]")'
click_xpath '//*[@data-testid="replay-children"]'
wait_for "the picture-book editor" 'document.querySelector("[data-testid=pb-editor][data-state=ready]") && window.__vernacoPictureBook' 1200

wd POST "/session/$SESSION/timeouts" '{"script": 1800000}' >/dev/null
OUT="$HOME/pdf"
mkdir -p "$OUT"
echo "$PAGES pages at 300 dpi with bleed, program pinned to cpus $CPUS"
: >"$WORK/rows"
run() { # name in-window
  echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
  r=$(js_async "window.__vernacoPictureBook.printBench('$OUT/$1.pdf', $PAGES, $2).then(function (r) { done(JSON.stringify(r)); }, function (e) { done('error ' + e); });")
  case "$r" in *error*) die "the print PDF failed: $r" ;; esac
  printf '%s\n' "$r" >>"$WORK/rows"
}
i=1
while [ "$i" -le "$RUNS" ]; do
  run "workers-$i" false
  [ "$i" -eq 1 ] && run window true
  i=$((i + 1))
done

python3 - "$WORK/rows" <<'PY'
import json, sys
print("%-8s %8s %12s %12s %10s %14s" % ("drawn in", "drawers", "ours", "pdf-lib", "ratio", "longest block"))
for line in open(sys.argv[1]):
    r = json.loads(json.loads(line))
    print("%-8s %8d %10.2f s %10.2f s %9.2fx %11d ms" % (r["drawnIn"], r["drawers"], r["oursSeconds"], r["pdfLibSeconds"], r["ratio"], r["longestBlockMs"]))
    print("  stretches over 50 ms (at ms, for ms): %s" % " ".join("%d+%d" % tuple(b) for b in r["blocks"]))
    print("  pages written at ms: %s" % " ".join(map(str, r["written"])))
PY

# The worker-drawn pages against the window-drawn ones, rendered at 50 dpi.
pdfinfo "$OUT/workers-1.pdf" | grep -E '^(Pages|Page size)'
pdftoppm -r 50 "$OUT/workers-1.pdf" "$WORK/w"
pdftoppm -r 50 "$OUT/window.pdf" "$WORK/o"
python3 - "$WORK" <<'PY'
import glob, os, sys
w = sorted(glob.glob(os.path.join(sys.argv[1], "w-*.ppm")))
o = sorted(glob.glob(os.path.join(sys.argv[1], "o-*.ppm")))
same = len(w) == len(o) and all(open(a, "rb").read() == open(b, "rb").read() for a, b in zip(w, o))
print("pages rendered by pdftoppm: %d and %d, %s" % (len(w), len(o), "the same pixels" if same else "DIFFERENT"))
PY
rm -rf "$BIN"
