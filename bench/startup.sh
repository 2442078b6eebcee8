#!/bin/sh
# Start-up benchmark, run by hand (CTest runs it once on tiny sizes):
#
#   bench/startup.sh <build-dir> [runs]
#
# Under Xvfb + openbox, in a temporary HOME holding 50 books (made through
# vernaco-invoke), it starts the program through WebKitWebDriver <runs> times
# (default 5, after one warm-up run) and measures, from the moment the
# program's process starts:
#   - first paint: the page's first contentful paint;
#   - home ready: the first frame in which the home screen shows all 50 book
#     tiles and the splash no longer covers it (clicks reach the screen).
# It also prints the sizes of the interface's scripts in interface/dist.
set -eu

BUILD=$(cd "$1" && pwd)
RUNS=${2:-5}
BOOKS=50
PROG="$BUILD/tamsu-revaro"
INVOKE="$BUILD/vernaco-invoke"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }
[ -x "$INVOKE" ] || { echo "no vernaco-invoke at $INVOKE" >&2; exit 2; }

if [ -z "${VERNACO_BENCH_IN_DBUS:-}" ]; then
  VERNACO_BENCH_IN_DBUS=1 exec dbus-run-session -- "$0" "$@"
fi

. "$SRC/tests/window/display.sh"
start_bench_scratch
die() { echo "bench: $*" >&2; exit 1; }

# ---- the library -------------------------------------------------------------
i=1
while [ "$i" -le "$BOOKS" ]; do
  printf '{"cmd":"create_project","args":{"title":"Bench Book %d","subtitle":"","revaro":"","synopsis":"A book to fill the shelf.","bookType":"fiction"}}\n' "$i"
  i=$((i + 1))
done | "$INVOKE" >"$WORK/invoke.out"
made=$(grep -c '^{"ok"' "$WORK/invoke.out" || true)
[ "$made" = "$BOOKS" ] || die "made $made of $BOOKS books: $(grep -v '^{"ok"' "$WORK/invoke.out" | head -n1)"

# ---- X server, window manager, driver ----------------------------------------
start_display_and_driver || die "$START_ERROR"

# The driver starts this wrapper, which notes the start time and becomes the
# program (same process).
STARTED="$WORK/started"
cat >"$WORK/launch.sh" <<EOF
#!/bin/sh
date +%s%N >"$STARTED"
exec "$PROG" "\$@"
EOF
chmod +x "$WORK/launch.sh"

wd() {
  if [ $# -ge 3 ]; then curl -s -m 120 -X "$1" -H 'Content-Type: application/json' --data-binary "$3" "$WD$2"
  else curl -s -m 120 -X "$1" "$WD$2"; fi
}
js_async() { # script that calls done(value); prints the value
  body=$(printf '{"script":"var done=arguments[arguments.length-1];%s","args":[]}' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')")
  wd POST "/session/$SESSION/execute/async" "$body" | sed 's/^{"value":\(.*\)}$/\1/'
}
caps="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$WORK/launch.sh\",\"args\":[\"--automation\"]}}}}"

# In-page: on every frame, note (epoch ms) when the home screen shows every
# book and when the splash is gone; reply both with the first contentful paint.
MEASURE='
var want='"$BOOKS"', tiles=0, free=0;
function now(){ return performance.timeOrigin + performance.now(); }
function paint(){ var e=performance.getEntriesByName("first-contentful-paint")[0] || performance.getEntriesByType("paint")[0]; return e ? performance.timeOrigin + e.startTime : 0; }
function tick(){
  var n=document.querySelectorAll("[data-testid=book-tile]").length;
  var home=document.querySelector("[data-testid=screen-home]");
  if(!tiles && home && n>=want) tiles=now();
  if(!free && !document.getElementById("splash")) free=now();
  if(tiles && free){ done([Math.round(paint()), Math.round(tiles), Math.round(free), n]); return; }
  requestAnimationFrame(tick);
}
tick();'

one_run() { # prints "first-paint-ms tiles-ms ready-ms tiles"
  rm -f "$STARTED"
  resp=$(wd POST /session "$caps")
  SESSION=$(printf '%s' "$resp" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
  [ -n "$SESSION" ] || die "no WebDriver session: $resp"
  # The page may still be on its way; execute waits for a document.
  for _ in $(seq 1 100); do
    r=$(js_async 'done(String(document.readyState) + " " + location.href);')
    case "$r" in *tamsu://localhost/*) break ;; esac
    sleep 0.05
  done
  vals=$(js_async "$MEASURE" | tr -d '[]"')
  start_ns=$(cat "$STARTED")
  start_ms=$((start_ns / 1000000))
  echo "$vals" | awk -F, -v s="$start_ms" '{ fp = ($1 > 0) ? $1 - s : -1; printf "%d %d %d %d\n", fp, $2 - s, ($2 > $3 ? $2 : $3) - s, $4 }'
  # Ends the program as the interface does, then the session.
  js_async 'fetch("ipc://localhost/"+encodeURIComponent("plugin:window|destroy"),{method:"POST",headers:{"Content-Type":"application/json"},body:"{\"label\":\"main\"}"}); done(1);' >/dev/null 2>&1 || true
  for _ in $(seq 1 100); do pgrep -P "$DRIVER" -f "$PROG" >/dev/null 2>&1 || break; sleep 0.1; done
  curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
  SESSION=""
}

# Warm-up: fills the caches and marks the welcome card as seen, so it does not
# cover the home screen in the measured runs.
rm -f "$STARTED"
resp=$(wd POST /session "$caps")
SESSION=$(printf '%s' "$resp" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
[ -n "$SESSION" ] || die "no WebDriver session: $resp"
js_async 'localStorage.setItem("tamsu:tutorialSeen","true"); setTimeout(function(){done(1);}, 1500);' >/dev/null
js_async 'fetch("ipc://localhost/"+encodeURIComponent("plugin:window|destroy"),{method:"POST",headers:{"Content-Type":"application/json"},body:"{\"label\":\"main\"}"}); done(1);' >/dev/null 2>&1 || true
for _ in $(seq 1 100); do pgrep -P "$DRIVER" -f "$PROG" >/dev/null 2>&1 || break; sleep 0.1; done
curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
SESSION=""

: >"$WORK/runs"
r=1
while [ "$r" -le "$RUNS" ]; do
  line=$(one_run)
  echo "run $r: first paint ${line%% *} ms; $(echo "$line" | awk '{printf "%d tiles at %d ms; home ready %d ms", $4, $2, $3}')"
  echo "$line" >>"$WORK/runs"
  r=$((r + 1))
done

stats() { # column label
  sort -n -k"$1","$1" "$WORK/runs" | awk -v c="$1" -v l="$2" '{ v[NR] = $c } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%-34s median %6.0f ms   min %6d   max %6d   (%d runs)\n", l, m, v[1], v[NR], NR }'
}
echo
stats 1 "process start -> first paint"
stats 2 "process start -> $BOOKS book tiles"
stats 3 "process start -> home interactive"

echo
DIST="$BUILD/src/shell/ui/dist"
[ -f "$DIST/index.html" ] || DIST="$SRC/interface/dist"
entry=$(sed -n 's/.*<script[^>]*type="module"[^>]*src="\/\(assets\/[^"]*\.js\)".*/\1/p' "$DIST/index.html" | head -n1)
for f in "$DIST"/assets/*.js; do
  name=${f#"$DIST"/}
  mark=""
  [ "$name" = "$entry" ] && mark="  (entry script)"
  printf '%-42s %8d bytes  gzip -9 %7d%s\n' "$name" "$(wc -c <"$f")" "$(gzip -9c "$f" | wc -c)" "$mark"
done
printf '%-42s %8d bytes\n' "all scripts" "$(cat "$DIST"/assets/*.js | wc -c)"
