#!/bin/sh
# Start-up CPU benchmark, run by hand (CTest runs it once on tiny sizes):
#
#   [taskset -c 2,3] bench/startup-cpu.sh <build-dir> [pairs]
#
# Under Xvfb + openbox, in a temporary HOME holding 50 books, it starts in
# turn a bare WebKitGTK window showing one small page (bench_bare_window,
# the anchor) and the program, each through WebKitWebDriver, <pairs> times
# (default 5, after one warm-up of each), and measures from the moment the
# process starts:
#   - first paint: the page's first contentful paint;
#   - start-up CPU: the user + system CPU time of the window process (all its
#     threads; the page's own web process is not counted) up to that paint,
#     sampled from /proc every 5 ms;
#   - CPU after 2 s: the same, 2 s after the process started (threads that
#     spin after the paint show here);
#   - tree CPU after 2 s: the whole process tree's at that moment: the window
#     process with every process below it (WebKit's web and network
#     processes, any helper the back end starts), ended children included
#     once their parent has reaped them;
#   - tree CPU after 4 s: the same at 4 s, when the start-up (splash, first
#     render, the work put off until the page is idle) is over on a quiet
#     machine: what the whole start cost.
# Prints each run, the medians, and the median of the pair-by-pair ratios
# program / bare window. Pinned with taskset, everything it starts
# (X server, driver, both programs) shares those processors.
set -eu

BUILD=$(cd "$1" && pwd)
PAIRS=${2:-5}
BOOKS=50
PROG="$BUILD/tamsu-revaro"
BARE="$BUILD/bench/bench_bare_window"
INVOKE="$BUILD/vernaco-invoke"
SRC=$(cd "$(dirname "$0")/.." && pwd)
for b in "$PROG" "$BARE" "$INVOKE"; do
  [ -x "$b" ] || { echo "no $b (build with the shell on, then cmake --build <build-dir> --target benches)" >&2; exit 2; }
done

if [ -z "${VERNACO_BENCH_IN_DBUS:-}" ]; then
  VERNACO_BENCH_IN_DBUS=1 exec dbus-run-session -- "$0" "$@"
fi

. "$SRC/tests/window/display.sh"
start_bench_scratch
die() { echo "bench: $*" >&2; exit 1; }

i=1
while [ "$i" -le "$BOOKS" ]; do
  printf '{"cmd":"create_project","args":{"title":"Bench Book %d","subtitle":"","revaro":"","synopsis":"A book to fill the shelf.","bookType":"fiction"}}\n' "$i"
  i=$((i + 1))
done | "$INVOKE" >"$WORK/invoke.out"
made=$(grep -c '^{"ok"' "$WORK/invoke.out" || true)
[ "$made" = "$BOOKS" ] || die "made $made of $BOOKS books"

start_display_and_driver || die "$START_ERROR"

# Samples the CPU time (ms) of the window process and of its whole process
# tree with the wall clock (epoch ms) until it ends: "epoch-ms cpu-ms tree-ms"
# lines. The tree is found again from /proc's parent links every 50 ms, looking
# only at processes newer than the window process (higher ids: a child is
# always started after it, unless the ids wrap round); between those scans only
# the known members are read, so the sampler itself stays cheap.
cat >"$WORK/sampler.py" <<'PY'
import os, sys, time
root, out = sys.argv[1], open(sys.argv[2], "w")
tck = os.sysconf("SC_CLK_TCK")

def stat(pid):
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None

def tree():
    kids = {}
    for name in os.listdir("/proc"):
        if name.isdigit() and int(name) > int(root):
            f = stat(name)
            if f:
                kids.setdefault(f[1], []).append(name)
    found, todo = [], [root]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(kids.get(p, []))
    return found

members, scanned = [root], 0.0
while True:
    f = stat(root)
    if f is None or f[0] == "Z":
        break
    now = time.time()
    if now - scanned >= 0.05:
        members, scanned = tree(), now
    # utime + stime of each member, plus cutime + cstime: what its reaped
    # children used, so a helper that already ended still counts.
    total = 0
    for p in members:
        g = f if p == root else stat(p)
        if g:
            total += sum(int(x) for x in g[11:15])
    out.write("%d %d %d\n" % (now * 1000, (int(f[11]) + int(f[12])) * 1000 // tck, total * 1000 // tck))
    out.flush()
    time.sleep(0.005)
PY

# The driver starts a wrapper, which notes the start time, starts the
# sampler on its own process id and becomes the program (same process). The
# sampler is left to the system (a subshell that ends at once), so it is no
# child of the program and not counted in its tree; and it is Python by its
# own path, not through a version manager's shim, which would cost the pinned
# processors a second of work during the very start-up being measured.
for kind in bare prog; do
  bin=$PROG
  [ "$kind" = bare ] && bin=$BARE
  cat >"$WORK/launch-$kind.sh" <<LAUNCH
#!/bin/sh
date +%s%N >"$WORK/started"
echo \$\$ >"$WORK/pid"
( "${PYTHON3:-python3}" "$WORK/sampler.py" \$\$ "$WORK/cpu" & )
exec "$bin" "\$@"
LAUNCH
  chmod +x "$WORK/launch-$kind.sh"
done

wd() {
  if [ $# -ge 3 ]; then curl -s -m 120 -X "$1" -H 'Content-Type: application/json' --data-binary "$3" "$WD$2"
  else curl -s -m 120 -X "$1" "$WD$2"; fi
}
js_async() {
  body=$(printf '{"script":"var done=arguments[arguments.length-1];%s","args":[]}' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')")
  wd POST "/session/$SESSION/execute/async" "$body" | sed 's/^{"value":\(.*\)}$/\1/'
}
# The first contentful paint in epoch ms, once there is one.
PAINT='function p(){var e=performance.getEntriesByName("first-contentful-paint")[0]||performance.getEntriesByType("paint")[0];if(e){done(Math.round(performance.timeOrigin+e.startTime));return;}requestAnimationFrame(p);}p();'

one_run() { # kind -> prints "paint-ms cpu-at-paint-ms cpu-at-2s-ms tree-cpu-at-2s-ms tree-cpu-at-4s-ms"
  rm -f "$WORK/started" "$WORK/pid" "$WORK/cpu"
  caps="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$WORK/launch-$1.sh\",\"args\":[\"--automation\"]}}}}"
  resp=$(wd POST /session "$caps")
  SESSION=$(printf '%s' "$resp" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
  [ -n "$SESSION" ] || die "no WebDriver session: $resp"
  for _ in $(seq 1 100); do
    r=$(js_async 'done(String(document.readyState));')
    case "$r" in *interactive*|*complete*) break ;; esac
    sleep 0.05
  done
  paint=$(js_async "$PAINT" | tr -d '"')
  start_ms=$(($(cat "$WORK/started") / 1000000))
  # Until 4 s after the start, for the later figures.
  while [ $(($(date +%s%N) / 1000000 - start_ms)) -lt 4100 ]; do sleep 0.1; done
  pid=$(cat "$WORK/pid")
  if [ "$1" = prog ]; then
    js_async 'fetch("ipc://localhost/"+encodeURIComponent("plugin:window|destroy"),{method:"POST",headers:{"Content-Type":"application/json"},body:"{\"label\":\"main\"}"}); done(1);' >/dev/null 2>&1 || true
  fi
  curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
  SESSION=""
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  awk -v s="$start_ms" -v p="$paint" '
    { t = $1; c = $2; w = $3 }
    !a && t >= p { a = c }
    !b && t >= s + 2000 { b = c; x = w }
    !y && t >= s + 4000 { y = w }
    END { printf "%d %d %d %d %d\n", p - s, a, b, x, y }' "$WORK/cpu"
}

# Warm-up of both; also marks the program's welcome card as seen.
one_run bare >/dev/null
rm -f "$WORK/started"
resp=$(wd POST /session "{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$WORK/launch-prog.sh\",\"args\":[\"--automation\"]}}}}")
SESSION=$(printf '%s' "$resp" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
[ -n "$SESSION" ] || die "no WebDriver session: $resp"
for _ in $(seq 1 100); do
  case "$(js_async 'done(location.href);')" in *tamsu://localhost/*) break ;; esac
  sleep 0.1
done
js_async 'localStorage.setItem("tamsu:tutorialSeen","true"); setTimeout(function(){done(1);}, 1500);' >/dev/null
js_async 'fetch("ipc://localhost/"+encodeURIComponent("plugin:window|destroy"),{method:"POST",headers:{"Content-Type":"application/json"},body:"{\"label\":\"main\"}"}); done(1);' >/dev/null 2>&1 || true
curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
SESSION=""
sleep 1

: >"$WORK/pairs"
r=1
while [ "$r" -le "$PAIRS" ]; do
  b=$(one_run bare)
  p=$(one_run prog)
  echo "pair $r: bare window paint ${b%% *} ms, CPU $(echo "$b" | awk '{print $2 " ms at paint, " $3 " ms at 2 s, tree " $4 " ms at 2 s, " $5 " ms at 4 s"}');" \
       "program paint ${p%% *} ms, CPU $(echo "$p" | awk '{print $2 " ms at paint, " $3 " ms at 2 s, tree " $4 " ms at 2 s, " $5 " ms at 4 s"}')"
  echo "$b $p" >>"$WORK/pairs"
  r=$((r + 1))
done

echo
python3 - "$WORK/pairs" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
names = ["first paint", "CPU at first paint", "CPU at 2 s", "tree CPU at 2 s", "tree CPU at 4 s"]
print("%-20s %12s %12s %16s" % ("", "bare (median)", "program", "ratio (median)"))
for i, n in enumerate(names):
    bare = [r[i] for r in rows]
    prog = [r[len(names) + i] for r in rows]
    ratios = [p / b for p, b in zip(prog, bare) if b > 0]
    print("%-20s %10.0f ms %9.0f ms %15.2fx   (ratios %s)" % (
        n, statistics.median(bare), statistics.median(prog), statistics.median(ratios) if ratios else 0,
        " ".join("%.2f" % x for x in ratios)))
PY
