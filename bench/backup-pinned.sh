#!/bin/sh
# Local backup on 1, 2 and 4 pinned processors, run by hand (not by CTest):
#
#   bench/backup-pinned.sh <build-dir> [small-files] [pictures] [picture-MiB] [runs]
#
# Makes a book in a temporary HOME (by default 4,000 small JSON files and 40
# pictures of 7 MiB of random bytes), then for 1, 2 and 4 processors
# (taskset -c 0 / 0,1 / 0-3) runs, in turn, <runs> times (default 3):
#   ours     run_backup through vernaco-invoke (write, fsync, verify, rename)
#   zip      zip -r -6 of the same folder (Debian package zip)
# each under /usr/bin/time -v, and prints the medians of wall time and peak
# resident memory with the ratio ours/zip. The aim: ours under 64 MiB peak
# at every processor count.
set -eu

BUILD=$(cd "$1" && pwd)
SMALL=${2:-4000}
PICS=${3:-40}
PIC_MIB=${4:-7}
RUNS=${5:-3}
INVOKE="$BUILD/vernaco-invoke"
TIME=/usr/bin/time
[ -x "$INVOKE" ] || { echo "no vernaco-invoke at $INVOKE" >&2; exit 2; }
[ -x "$TIME" ] || { echo "no $TIME (apt package: time)" >&2; exit 2; }
for t in zip taskset python3; do
  command -v "$t" >/dev/null 2>&1 || { echo "no $t on PATH" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-bench-pinned.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
export HOME="$WORK/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR XDG_CONFIG_DIRS || true
LIB="$HOME/Documents/Tamsu Revaro"
BOOK="$LIB/Bench.tamsuproj"
DEST="$WORK/dest"
mkdir -p "$DEST" "$HOME/.config" "$HOME/Documents"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$HOME/.config/user-dirs.dirs"

printf '%s\n' '{"cmd":"create_project","args":{"title":"Bench","subtitle":"","revaro":"","synopsis":"A large book.","bookType":"fiction"}}' |
  "$INVOKE" >"$WORK/create.out"
[ -f "$BOOK/manifest.json" ] || { echo "create_project failed: $(cat "$WORK/create.out")" >&2; exit 1; }
python3 - "$BOOK" "$SMALL" "$PICS" "$PIC_MIB" <<'PY'
import json, os, random, sys
book, small, pics, pic_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(42)
words = "the river lantern whispered across a silent harbour under the old stone bridge".split()
for k in range(small):
    d = os.path.join(book, ("scenes", "notes", "characters", "history")[k % 4], "d%03d" % (k % 100))
    os.makedirs(d, exist_ok=True)
    text = " ".join(rng.choice(words) for _ in range(rng.randint(100, 1500)))
    with open(os.path.join(d, "s%05d.json" % k), "w") as f:
        json.dump({"id": "s%05d" % k, "title": "Scene %d" % k, "text": text}, f, indent=2)
os.makedirs(os.path.join(book, "images"), exist_ok=True)
for k in range(pics):
    with open(os.path.join(book, "images", "p%03d.png" % k), "wb") as f:
        for _ in range(pic_mib):
            f.write(os.urandom(1 << 20))
PY
echo "book: $(find "$BOOK" -type f | wc -l) files, $(($(du -sb "$BOOK" | cut -f1) / 1048576)) MiB"
printf '%s\n' "{\"cmd\":\"set_backup_prefs\",\"args\":{\"prefs\":{\"destination\":\"$DEST\",\"includeHistory\":true,\"keep\":1}}}" |
  "$INVOKE" >/dev/null
find "$BOOK" -type f -print0 | xargs -0 cat >/dev/null

: >"$WORK/rows"
for cpus in 0 0,1 0-3; do
  n=$(echo "$cpus" | awk -F'[,-]' '{ print (NF == 1) ? 1 : ($0 ~ /-/ ? $2 - $1 + 1 : NF) }')
  r=1
  while [ "$r" -le "$RUNS" ]; do
    sleep 1  # a new second: each archive gets a name of its own
    "$TIME" -v -o "$WORK/t" taskset -c "$cpus" sh -c \
      "printf '%s\n' '{\"cmd\":\"run_backup\",\"args\":{\"folderName\":\"Bench.tamsuproj\"}}' | '$INVOKE' >'$WORK/out'"
    grep -q '"error":null' "$WORK/out" || { echo "backup failed: $(cat "$WORK/out")" >&2; exit 1; }
    ours=$(awk -F': ' '/Elapsed/ { split($2, a, ":"); s = a[1] * 60 + a[2] } /Maximum resident/ { m = $2 } END { print s, m }' "$WORK/t")
    rm -f "$WORK/z.zip"
    "$TIME" -v -o "$WORK/t" taskset -c "$cpus" sh -c "cd '$BOOK' && zip -r -6 -q '$WORK/z.zip' ."
    theirs=$(awk -F': ' '/Elapsed/ { split($2, a, ":"); s = a[1] * 60 + a[2] } /Maximum resident/ { m = $2 } END { print s, m }' "$WORK/t")
    echo "$n $ours $theirs" >>"$WORK/rows"
    r=$((r + 1))
  done
done

python3 - "$WORK/rows" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
print("%-6s %22s %22s %14s" % ("cpus", "ours (time, peak RSS)", "zip -6 (time, peak)", "time ratio"))
for n in sorted({r[0] for r in rows}, key=int):
    rs = [list(map(float, r[1:])) for r in rows if r[0] == n]
    med = lambda i: statistics.median(x[i] for x in rs)
    ratio = statistics.median(x[0] / x[2] for x in rs if x[2] > 0)
    print("%-6s %9.2f s %7.1f MiB %9.2f s %7.1f MiB %13.2fx" % (n, med(0), med(1) / 1024, med(2), med(3) / 1024, ratio))
PY
