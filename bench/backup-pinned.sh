#!/bin/sh
# Local backup on 1, 2 and 4 pinned processors, run by hand (not by CTest):
#
#   bench/backup-pinned.sh <build-dir> [small-files] [pictures] [picture-MiB] [runs] [before-build-dir]
#
# Makes two books in a temporary HOME, each by default 4,000 small JSON files
# and 40 large files of 7 MiB: random bytes in one (pictures, stored), text
# in the other (files that deflate, as uncompressed scans or exports do), then
# for each book and 1, 2 and 4 processors (taskset -c 0 / 0,1 / 0-3) runs, in
# turn, <runs> times (default 3):
#   ours     run_backup through vernaco-invoke (write, fsync, verify, rename)
#   before   the same with <before-build-dir>'s vernaco-invoke, when given
#   zip      zip -r -6 of the same folder, then unzip -tq of that archive
#            (Debian packages zip and unzip): writing and checking, as ours does
#   restore  restore_backup of the round's own archive through vernaco-invoke,
#            beside unzip -q of the same archive into an empty folder
# each under /usr/bin/time -v, and prints every round, then the medians of wall
# time and peak resident memory with the ratios to zip + unzip (and to unzip
# for the restore), and the machine's load. The first restore of each book is
# checked against the book, file by file.
# BENCH_CPUS="0 0,1" leaves out the row on four processors (or names others).
# The aims: ours at most 1x zip + unzip on one processor, 0.5x on two and
# 0.35x on four, under 64 MiB peak at every processor count.
set -eu

BUILD=$(cd "$1" && pwd)
SMALL=${2:-4000}
PICS=${3:-40}
PIC_MIB=${4:-7}
RUNS=${5:-3}
BEFORE=""
[ -n "${6:-}" ] && BEFORE="$(cd "$6" && pwd)/vernaco-invoke"
INVOKE="$BUILD/vernaco-invoke"
TIME=/usr/bin/time
[ -x "$INVOKE" ] || { echo "no vernaco-invoke at $INVOKE" >&2; exit 2; }
[ -x "$TIME" ] || { echo "no $TIME (apt package: time)" >&2; exit 2; }
for t in zip unzip taskset python3; do
  command -v "$t" >/dev/null 2>&1 || { echo "no $t on PATH" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-bench-pinned.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
export HOME="$WORK/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR XDG_CONFIG_DIRS || true
LIB="$HOME/Documents/Tamsu Revaro"
DEST="$WORK/dest"
mkdir -p "$DEST" "$HOME/.config" "$HOME/Documents"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$HOME/.config/user-dirs.dirs"

for title in Bench Text; do
  printf '%s\n' "{\"cmd\":\"create_project\",\"args\":{\"title\":\"$title\",\"subtitle\":\"\",\"revaro\":\"\",\"synopsis\":\"A large book.\",\"bookType\":\"fiction\"}}" |
    "$INVOKE" >"$WORK/create.out"
  [ -f "$LIB/$title.tamsuproj/manifest.json" ] || { echo "create_project failed: $(cat "$WORK/create.out")" >&2; exit 1; }
done
for kind in random text; do
BOOK="$LIB/Bench.tamsuproj"
[ "$kind" = text ] && BOOK="$LIB/Text.tamsuproj"
python3 - "$BOOK" "$SMALL" "$PICS" "$PIC_MIB" "$kind" <<'PY'
import json, os, random, sys
book, small, pics, pic_mib, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
rng = random.Random(42)
words = "the river lantern whispered across a silent harbour under the old stone bridge".split()
for k in range(small):
    d = os.path.join(book, ("scenes", "notes", "characters", "history")[k % 4], "d%03d" % (k % 100))
    os.makedirs(d, exist_ok=True)
    text = " ".join(rng.choice(words) for _ in range(rng.randint(100, 1500)))
    with open(os.path.join(d, "s%05d.json" % k), "w") as f:
        json.dump({"id": "s%05d" % k, "title": "Scene %d" % k, "text": text}, f, indent=2)
os.makedirs(os.path.join(book, "images"), exist_ok=True)
size = pic_mib << 20
if kind == "text":
    lexicon = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(5000)]
    base = []
    n = 0
    while n < 2 * size:
        w = rng.choice(lexicon) + rng.choice("     ,.\n")
        base.append(w)
        n += len(w)
    base = "".join(base).encode()
for k in range(pics):
    with open(os.path.join(book, "images", "p%03d.%s" % (k, "png" if kind == "random" else "tif")), "wb") as f:
        if kind == "random":
            for _ in range(pic_mib):
                f.write(os.urandom(1 << 20))
        else:
            at = (k * 987_653) % size
            f.write(base[at:at + size])
PY
echo "book ($kind): $(find "$BOOK" -type f | wc -l) files, $(($(du -sb "$BOOK" | cut -f1) / 1048576)) MiB"
done
printf '%s\n' "{\"cmd\":\"set_backup_prefs\",\"args\":{\"prefs\":{\"destination\":\"$DEST\",\"includeHistory\":true,\"keep\":1}}}" |
  "$INVOKE" >/dev/null
find "$LIB" -type f -print0 | xargs -0 cat >/dev/null

measured() { awk -F': ' '/Elapsed/ { split($2, a, ":"); s = a[1] * 60 + a[2] } /Maximum resident/ { m = $2 } END { print s, m }' "$WORK/t"; }
backup() { # invoke cpus [keep]
  sleep 1  # a new second: each archive gets a name of its own
  "$TIME" -v -o "$WORK/t" taskset -c "$2" sh -c \
    "printf '%s\n' '{\"cmd\":\"run_backup\",\"args\":{\"folderName\":\"$FOLDER\"}}' | '$1' >'$WORK/out'"
  grep -q '"error":null' "$WORK/out" || { echo "backup failed: $(cat "$WORK/out")" >&2; exit 1; }
  archive=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['ok']['file'])" "$WORK/out")
  [ -n "${3:-}" ] && echo "$archive" >"$WORK/archive" || rm -f "$archive"
  measured
}
tree_sums() { (cd "$1" && find . -type f ! -name manifest.json -print0 | sort -z | xargs -0 md5sum); }
restore() { # cpus archive check: the program's restore of the archive, then unzip of it
  "$TIME" -v -o "$WORK/t" taskset -c "$1" sh -c \
    "printf '%s\n' '{\"cmd\":\"restore_backup\",\"args\":{\"path\":\"$2\"}}' | '$INVOKE' >'$WORK/restore.out'"
  set -- "$@" $(measured)
  restored=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['ok'] or '')" "$WORK/restore.out" 2>/dev/null || true)
  [ -n "$restored" ] && [ -d "$LIB/$restored" ] || { echo "restore failed: $(cat "$WORK/restore.out")" >&2; exit 1; }
  if [ "$3" = check ]; then
    # The same tree apart from the rewritten manifest.
    tree_sums "$BOOK" >"$WORK/a.sum"
    tree_sums "$LIB/$restored" >"$WORK/b.sum"
    cmp -s "$WORK/a.sum" "$WORK/b.sum" || { echo "restored tree differs from the book" >&2; exit 1; }
  fi
  rm -rf "$LIB/$restored" "$WORK/unzipped"
  mkdir -p "$WORK/unzipped"
  "$TIME" -v -o "$WORK/t" taskset -c "$1" unzip -q "$2" -d "$WORK/unzipped"
  set -- "$@" $(measured)
  rm -rf "$WORK/unzipped"
  echo "$4 $5 $6 $7"
}
: >"$WORK/rows"
checked=" "
for kind in random text; do
FOLDER=Bench.tamsuproj
[ "$kind" = text ] && FOLDER=Text.tamsuproj
BOOK="$LIB/$FOLDER"
for cpus in ${BENCH_CPUS:-0 0,1 0-3}; do
  n=$(echo "$cpus" | awk -F'[,-]' '{ print (NF == 1) ? 1 : ($0 ~ /-/ ? $2 - $1 + 1 : NF) }')
  r=1
  while [ "$r" -le "$RUNS" ]; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    ours=$(backup "$INVOKE" "$cpus" keep)
    check=skip
    [ "$checked" = "${checked#* $kind}" ] && check=check && checked="$checked $kind"
    restored=$(restore "$cpus" "$(cat "$WORK/archive")" "$check")
    rm -f "$(cat "$WORK/archive")"
    before="0 0"
    [ -n "$BEFORE" ] && before=$(backup "$BEFORE" "$cpus")
    rm -f "$WORK/z.zip"
    # The peak of the two is the larger of zip's and unzip's, each measured alone.
    "$TIME" -v -o "$WORK/t" taskset -c "$cpus" sh -c "cd '$BOOK' && zip -r -6 -q '$WORK/z.zip' ."
    set -- $(measured)
    "$TIME" -v -o "$WORK/t" taskset -c "$cpus" unzip -tq "$WORK/z.zip" >/dev/null
    set -- "$@" $(measured)
    theirs=$(awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" 'BEGIN { print a + c, (b > d ? b : d) }')
    echo "$kind $n $ours $before $theirs $load $restored" >>"$WORK/rows"
    r=$((r + 1))
  done
done
done

python3 - "$WORK/rows" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
before = any(float(r[4]) > 0 for r in rows)
# Fields: book, cpus, ours (s, KiB), before (s, KiB), zip + unzip -tq (s, KiB), load, restore (s, KiB), unzip -q (s, KiB).
print("rounds (s): book cpus: backup ours/zip + unzip -tq | restore ours/unzip")
for kind, n in sorted({(r[0], r[1]) for r in rows}, key=lambda k: (k[0], int(k[1]))):
    rs = [list(map(float, r[2:])) for r in rows if r[0] == kind and r[1] == n]
    print("  %-6s %s: %s | %s" % (kind, n, ", ".join("%.2f/%.2f" % (x[0], x[4]) for x in rs), ", ".join("%.2f/%.2f" % (x[7], x[9]) for x in rs)))
print("%-7s %-5s %22s %22s %24s %10s %10s %6s" % ("book", "cpus", "ours (time, peak RSS)", "before (time, peak)" if before else "", "zip -6 + unzip -tq", "ours/zip", "before/zip" if before else "", "load"))
for kind, n in sorted({(r[0], r[1]) for r in rows}, key=lambda k: (k[0], int(k[1]))):
    rs = [list(map(float, r[2:])) for r in rows if r[0] == kind and r[1] == n]
    med = lambda i: statistics.median(x[i] for x in rs)
    ratio = lambda i: statistics.median(x[i] / x[4] for x in rs if x[4] > 0)
    b = "%9.2f s %7.1f MiB" % (med(2), med(3) / 1024) if before else ""
    print("%-7s %-5s %9.2f s %7.1f MiB %22s %11.2f s %7.1f MiB %9.2fx %10s %6.1f" % (kind, n, med(0), med(1) / 1024, b, med(4), med(5) / 1024, ratio(0), "%.2fx" % ratio(2) if before else "", med(6)))
print("%-7s %-5s %22s %24s %10s" % ("book", "cpus", "restore (time, peak)", "unzip -q (time, peak)", "ours/unzip"))
for kind, n in sorted({(r[0], r[1]) for r in rows}, key=lambda k: (k[0], int(k[1]))):
    rs = [list(map(float, r[2:])) for r in rows if r[0] == kind and r[1] == n]
    med = lambda i: statistics.median(x[i] for x in rs)
    ratio = statistics.median(x[7] / x[9] for x in rs if x[9] > 0)
    print("%-7s %-5s %9.2f s %7.1f MiB %11.2f s %7.1f MiB %9.2fx" % (kind, n, med(7), med(8) / 1024, med(9), med(10) / 1024, ratio))
PY
