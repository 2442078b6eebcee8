#!/bin/sh
# The read-aloud video of a 24-page picture book through the encoder path, run by
# hand (CTest runs it once on tiny sizes):
#
#   bench/picture-book-video.sh <build-dir> [height] [cpus] [worker|window] [pages]
#
# Under Xvfb + openbox, in a temporary HOME, with a test voice, the program runs
# pinned to <cpus> (default "0,1": two cores); the picture-book sample's pages,
# repeated to <pages> (default 24), are made into a <height>p video (default 1080) by the same
# plan and encoder path the export dialog uses. Prints the video's length, the
# time of each phase (narration, drawing the pages, drawing and encoding the
# frames) and the ratio of making time to the video's own length (aim: under 1,
# faster than real time). Then ffprobe's codecs and size of the file. The frames are
# drawn in the frame worker (default) or, with "window", on the interface thread,
# the path taken where the web view has no OffscreenCanvas.
set -eu

BUILD=$(cd "$1" && pwd)
HEIGHT=${2:-1080}
CPUS=${3:-0,1}
WHERE=${4:-worker}
PAGES=${5:-24}
case "$PAGES" in *[!0-9]*|""|0) echo "pages must be a whole number above 0" >&2; exit 2 ;; esac
case "$WHERE" in worker) IN_WINDOW=false ;; window) IN_WINDOW=true ;; *) echo "draw in worker or window, not $WHERE" >&2; exit 2 ;; esac
SRC=$(cd "$(dirname "$0")/.." && pwd)
VOICE_BIN="$BUILD/tests/window/vernaco-test-voice"
[ -x "$BUILD/tamsu-revaro" ] || { echo "no program at $BUILD/tamsu-revaro (build with the shell on)" >&2; exit 2; }
[ -x "$VOICE_BIN" ] || { echo "no test voice writer at $VOICE_BIN" >&2; exit 2; }
for t in taskset ffprobe; do command -v "$t" >/dev/null 2>&1 || { echo "no $t on PATH" >&2; exit 2; }; done

# The program and its voice in a folder of their own, started pinned (made once the
# shared set-up has moved the script onto its private D-Bus).
PROG=""
if [ -n "${VERNACO_BENCH_IN_DBUS:-}" ]; then
  BIN=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-bench-pbv.XXXXXX")
  mkdir -p "$BIN/resources"
  cp "$BUILD/tamsu-revaro" "$BIN/tamsu-revaro.real"
  "$VOICE_BIN" "$BIN/resources/tts" oak >/dev/null
  printf '#!/bin/sh\nexec taskset -c %s "%s/tamsu-revaro.real" "$@"\n' "$CPUS" "$BIN" >"$BIN/tamsu-revaro"
  chmod +x "$BIN/tamsu-revaro"
  PROG="$BIN/tamsu-revaro"
fi

. "$SRC/bench/window-bench.inc"

FOLDER="Vernaco Picture Book Sample.tamsuproj"
reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=screen-home]") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="home-settings"]'
wait_for "the settings" 'document.querySelector("[data-testid=settings-nav-help]")'
click_xpath '//*[@data-testid="settings-nav-help"]'
wait_for "the help section" 'document.querySelector("[data-testid=replay-children]")'
click_xpath '//*[@data-testid="replay-children"]'
wait_for "the picture-book editor" 'document.querySelector("[data-testid=pb-editor][data-state=ready]") && window.__vernacoPictureBook' 1200

OUT="$HOME/bench.mp4"
# The video takes minutes: the driver, and the call to it, wait up to an hour.
wd() {
  if [ $# -ge 3 ]; then curl -s -m 3600 -X "$1" -H 'Content-Type: application/json' --data-binary "$3" "$WD$2"
  else curl -s -m 3600 -X "$1" "$WD$2"; fi
}
wd POST "/session/$SESSION/timeouts" '{"script": 3600000}' >/dev/null
echo "$PAGES pages at ${HEIGHT}p, program pinned to cpus $CPUS, test voice, frames in the $WHERE"
echo "machine load before: $(cut -d' ' -f1-3 /proc/loadavg)"
r=$(js_async "window.__vernacoPictureBook.videoBench('$OUT', $PAGES, $HEIGHT, $IN_WINDOW).then(function (r) { done(JSON.stringify(r)); }, function (e) { done('error ' + e); });")
case "$r" in *error*) die "the video failed: $r" ;; esac
printf '%s' "$r" | python3 -c '
import json, sys
r = json.loads(json.loads(sys.stdin.read()))
print("video: %s, %.1f s, %d frames drawn in the %s (%d asked at once)" % (r["size"], r["videoSeconds"], r["frames"], r["drawnIn"], r["drawers"]))
print("narration:          %6.1f s" % r["narrationSeconds"])
print("drawing the pages:  %6.1f s" % r["pagesSeconds"])
print("frame latency sum:  %6.1f s (asked until ready, overlapping when drawn side by side)" % r["frameDrawingSeconds"])
print("encoding in all:    %6.1f s" % r["encodeSeconds"])
print("total:              %6.1f s; ratio to the video length %.2f (aim: under 1)" % (r["totalSeconds"], r["totalSeconds"] / r["videoSeconds"]))
'
echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ffprobe: $(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$OUT" | tr '\n' ' ')"
rm -rf "$BIN"
