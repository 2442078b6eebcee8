#!/bin/sh
# A print page's JPEG by WebKit in a worker against what handing its pixels to
# the back end would cost, run by hand (CTest runs it once on tiny sizes):
#
#   bench/page-jpeg-routes.sh <build-dir> [cpus] [rounds]
#
# Under Xvfb + openbox, in a temporary HOME, the program runs pinned to <cpus>
# (default "2-5"). A worker draws a page-sized canvas (2588 x 2626, a 32-page
# book's page at 300 dpi with bleed) and, <rounds> times each (default 4),
# times convertToBlob (JPEG 0.95) with reading the Blob back, then
# getImageData with the 27 MB of pixels posted on the program's own command
# scheme to a command name that isn't registered: the shell reads the whole
# body before the dispatcher refuses it, so only the transport is timed. The
# CPU the program's and the web process's threads spent over the posts is
# read from /proc. An encoder in the back end would add its own encode
# (libjpeg-turbo, about 75-110 ms for such a page on one core) to that.
set -eu

BUILD=$(cd "$1" && pwd)
CPUS=${2:-2-5}
ROUNDS=${3:-4}
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$BUILD/tamsu-revaro" ] || { echo "no program at $BUILD/tamsu-revaro (build with the shell on)" >&2; exit 2; }
for t in taskset python3; do command -v "$t" >/dev/null 2>&1 || { echo "no $t on PATH" >&2; exit 2; }; done

# The program runs pinned to CPUS, from a copy window-bench.inc makes.
PIN_CPUS=$CPUS

. "$SRC/bench/window-bench.inc"
wd POST "/session/$SESSION/timeouts" '{"script": 600000}' >/dev/null

# The worker: one phase per message, each timed round by round (ms).
WORKER='
var W = 2588, H = 2626, c = new OffscreenCanvas(W, H), ctx = c.getContext("2d", {alpha: false});
var g = ctx.createLinearGradient(0, 0, W, H);
g.addColorStop(0, "#3a6"); g.addColorStop(0.5, "#fc4"); g.addColorStop(1, "#36c");
ctx.fillStyle = g; ctx.fillRect(0, 0, W, H);
var s = 7; function rnd() { s = (s * 1103515245 + 12345) >>> 0; return s / 4294967296; }
for (var i = 0; i < 3000; i++) { ctx.fillStyle = "hsla(" + rnd() * 360 + ",70%,50%,0.4)"; ctx.beginPath(); ctx.arc(rnd() * W, rnd() * H, 5 + rnd() * 120, 0, 7); ctx.fill(); }
ctx.font = "60px serif"; ctx.fillStyle = "#000";
for (var y = 100; y < H; y += 90) ctx.fillText("The little fox went to sleep under the stars, again and again", 50, y);
onmessage = async function (e) {
  var out = [];
  for (var r = 0; r < e.data.rounds; r++) {
    var t0 = performance.now();
    if (e.data.phase === "blob") {
      var b = await c.convertToBlob({type: "image/jpeg", quality: 0.95});
      var t1 = performance.now();
      await b.arrayBuffer();
      out.push([t1 - t0, performance.now() - t1]);
    } else {
      var px = ctx.getImageData(0, 0, W, H).data;
      var t2 = performance.now();
      var res = await fetch("ipc://localhost/bench_no_such_command", {method: "POST", headers: {"Content-Type": "application/octet-stream"}, body: px.buffer});
      await res.arrayBuffer();
      out.push([t2 - t0, performance.now() - t2]);
    }
  }
  postMessage(out);
};'
W=$(printf '%s' "$WORKER" | python3 -c 'import json, sys; print(json.dumps(sys.stdin.read()))')
js_async "var u = URL.createObjectURL(new Blob([$W], {type: 'text/javascript'})); window.__pjr = new Worker(u); done(1);" >/dev/null

# CPU ticks of this program's process and of the web process it started.
MAIN=$(pgrep -f "$BIN/tamsu-revaro.real" | head -1)
ticks() { for p in "$MAIN" $(pgrep -P "$MAIN" WebKitWebProces); do printf '%s=%s ' "$(cut -d' ' -f2 "/proc/$p/stat" | tr -d '()')" "$(awk '{print $14 + $15}' "/proc/$p/stat")"; done; }
phase() { # name
  js_async "window.__pjr.onmessage = function (e) { done(JSON.stringify(e.data)); }; window.__pjr.postMessage({phase: '$1', rounds: $ROUNDS});"
}
echo "page 2588 x 2626, $ROUNDS rounds, program pinned to cpus $CPUS; machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
phase blob >"$WORK/blob"
before=$(ticks)
phase pixels >"$WORK/pixels"
after=$(ticks)
python3 - "$WORK/blob" "$WORK/pixels" "$before" "$after" "$ROUNDS" "$(getconf CLK_TCK)" <<'PY'
import json, sys
blob = json.loads(json.loads(open(sys.argv[1]).read()))
pixels = json.loads(json.loads(open(sys.argv[2]).read()))
rounds, hz = int(sys.argv[5]), float(sys.argv[6])
ms = lambda xs: " ".join("%4.0f" % x for x in xs)
print("convertToBlob (JPEG 0.95), ms:  %s" % ms(r[0] for r in blob))
print("  reading the Blob back, ms:    %s" % ms(r[1] for r in blob))
print("getImageData, ms:               %s" % ms(r[0] for r in pixels))
print("  posting the pixels, ms:       %s" % ms(r[1] for r in pixels))
def parse(s):
    out = {}
    for kv in s.split():
        k, v = kv.rsplit("=", 1)
        out[k] = out.get(k, 0) + int(v)
    return out
b, a = parse(sys.argv[3]), parse(sys.argv[4])
for k in sorted(a):
    print("  CPU per post in %-16s %4.0f ms" % (k + ":", (a[k] - b.get(k, 0)) * 1000 / hz / rounds))
print("  (the web process's share includes getImageData)")
PY
rm -rf "${BIN:-}"
