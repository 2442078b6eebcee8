#!/bin/sh
# Backup benchmark, run by hand (CTest runs it once on tiny sizes):
#
#   bench/backup-vs-zip.sh <build-dir> [small-files] [pictures] [picture-MiB]
#
# Makes a book of about 1.5 GiB in a temporary HOME (by default 20,000 small
# JSON files and 200 pictures of 7 MiB of random bytes), then times, each in
# a process of its own under /usr/bin/time (wall time and peak RSS):
#   backup   run_backup through vernaco-invoke (write, fsync, verify, rename)
#            against  zip -r -6  followed by  unzip -tq  on its archive;
#   verify   verify_backup  against  unzip -tq;
#   restore  restore_backup  against  unzip -q  into an empty folder.
# Prints the figures and the ratios ours/theirs (the aim: within 1.3x, and
# under 64 MiB of peak memory for ours).
set -eu

BUILD=$(cd "$1" && pwd)
SMALL=${2:-20000}
PICS=${3:-200}
PIC_MIB=${4:-7}
INVOKE="$BUILD/vernaco-invoke"
TIME=/usr/bin/time
[ -x "$INVOKE" ] || { echo "no vernaco-invoke at $INVOKE" >&2; exit 2; }
[ -x "$TIME" ] || { echo "no $TIME (apt package: time)" >&2; exit 2; }
for t in zip unzip python3; do
  command -v "$t" >/dev/null 2>&1 || { echo "no $t on PATH" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-bench-backup.XXXXXX")
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT INT TERM
export HOME="$WORK/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR XDG_CONFIG_DIRS || true
LIB="$HOME/Documents/Tamsu Revaro"
BOOK="$LIB/Bench.tamsuproj"
DEST="$WORK/dest"
mkdir -p "$DEST" "$WORK/theirs" "$HOME/.config" "$HOME/Documents"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$HOME/.config/user-dirs.dirs"

invoke() {
  printf '%s\n' "$1" | "$INVOKE"
}

# The book itself (manifest and folders) comes from the program.
invoke '{"cmd":"create_project","args":{"title":"Bench","subtitle":"","revaro":"","synopsis":"A large book.","bookType":"fiction"}}' >"$WORK/create.out"
[ -f "$BOOK/manifest.json" ] || { echo "create_project failed: $(cat "$WORK/create.out")" >&2; exit 1; }

echo "making the book: $SMALL small files, $PICS pictures of $PIC_MIB MiB ..."
python3 - "$BOOK" "$SMALL" "$PICS" "$PIC_MIB" <<'EOF'
import json, os, random, sys
book, small, pics, pic_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(42)
words = ("the river lantern whispered across a silent harbour Mira never forgot "
         "how cold morning light fell on the old stone bridge").split()
for k in range(small):
    d = os.path.join(book, ("scenes", "notes", "characters", "history")[k % 4], "d%03d" % (k % 100))
    os.makedirs(d, exist_ok=True)
    text = " ".join(rng.choice(words) for _ in range(rng.randint(100, 1500)))
    with open(os.path.join(d, "s%05d.json" % k), "w") as f:
        json.dump({"id": "s%05d" % k, "title": "Scene %d" % k, "text": text}, f, indent=2)
os.makedirs(os.path.join(book, "images"), exist_ok=True)
for k in range(pics):
    with open(os.path.join(book, "images", "p%03d.%s" % (k, "jpg" if k % 2 else "png")), "wb") as f:
        for _ in range(pic_mib):
            f.write(os.urandom(1 << 20))
EOF
BOOK_BYTES=$(du -sb "$BOOK" | cut -f1)
echo "book: $(find "$BOOK" -type f | wc -l) files, $((BOOK_BYTES / 1048576)) MiB"

invoke "{\"cmd\":\"set_backup_prefs\",\"args\":{\"prefs\":{\"destination\":\"$DEST\",\"includeHistory\":true}}}" >/dev/null

# Runs a command under /usr/bin/time; sets SECS and PEAK_KB.
timed() {
  sync
  "$TIME" -f "%e %M" -o "$WORK/time.txt" "$@"
  read -r SECS PEAK_KB <"$WORK/time.txt"
}

warm() {
  find "$BOOK" -type f -print0 | xargs -0 cat >/dev/null
}

ratio() {
  python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print('%.2fx' % (a / b if b else 0))" "$1" "$2"
}

row() {
  printf '%-10s %9s s %8s MiB   %9s s %8s MiB   %7s\n' "$1" "$2" "$(($3 / 1024))" "$4" "$(($5 / 1024))" "$(ratio "$2" "$4")"
}

# --- backup ---------------------------------------------------------------
warm
timed sh -c "printf '%s\n' '{\"cmd\":\"run_backup\",\"args\":{\"folderName\":\"Bench.tamsuproj\"}}' | '$INVOKE' >'$WORK/backup.out'"
B_S=$SECS; B_KB=$PEAK_KB
ARCHIVE=$(python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['ok']; assert r['error'] is None, r['error']; print(r['file'])" "$WORK/backup.out")

warm
THEIRS="$WORK/theirs/book.zip"
timed sh -c "cd '$BOOK' && zip -r -6 -q '$THEIRS' ."
Z_S=$SECS; Z_KB=$PEAK_KB
timed unzip -tqq "$THEIRS"
ZT_S=$SECS; ZT_KB=$PEAK_KB
ZB_S=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) + float(sys.argv[2])))" "$Z_S" "$ZT_S")
ZB_KB=$((Z_KB > ZT_KB ? Z_KB : ZT_KB))

# --- verify ---------------------------------------------------------------
timed sh -c "printf '%s\n' '{\"cmd\":\"verify_backup\",\"args\":{\"path\":\"$ARCHIVE\"}}' | '$INVOKE' >'$WORK/verify.out'"
V_S=$SECS; V_KB=$PEAK_KB
grep -q '^{"ok":null}$' "$WORK/verify.out" || { echo "verify failed: $(cat "$WORK/verify.out")" >&2; exit 1; }
timed unzip -tqq "$ARCHIVE"
UV_S=$SECS; UV_KB=$PEAK_KB

# --- restore --------------------------------------------------------------
timed sh -c "printf '%s\n' '{\"cmd\":\"restore_backup\",\"args\":{\"path\":\"$ARCHIVE\"}}' | '$INVOKE' >'$WORK/restore.out'"
R_S=$SECS; R_KB=$PEAK_KB
RESTORED=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['ok'])" "$WORK/restore.out")
# Same tree apart from the rewritten manifest.
(cd "$BOOK" && find . -type f ! -name manifest.json -print0 | sort -z | xargs -0 md5sum) >"$WORK/a.sum"
(cd "$LIB/$RESTORED" && find . -type f ! -name manifest.json -print0 | sort -z | xargs -0 md5sum) >"$WORK/b.sum"
cmp -s "$WORK/a.sum" "$WORK/b.sum" || { echo "restored tree differs" >&2; exit 1; }
rm -rf "$LIB/$RESTORED"
mkdir -p "$WORK/unzipped"
timed unzip -q "$ARCHIVE" -d "$WORK/unzipped"
UR_S=$SECS; UR_KB=$PEAK_KB

echo
echo "archive: ours $(($(stat -c %s "$ARCHIVE") / 1048576)) MiB, zip -6 $(($(stat -c %s "$THEIRS") / 1048576)) MiB"
printf '%-10s %24s   %24s   %7s\n' "" "ours (time, peak RSS)" "zip/unzip (time, peak)" "ratio"
row backup "$B_S" "$B_KB" "$ZB_S" "$ZB_KB"
printf '%-10s %24s   %9s s (zip %s s + unzip -tq %s s)\n' "" "" "$ZB_S" "$Z_S" "$ZT_S"
row verify "$V_S" "$V_KB" "$UV_S" "$UV_KB"
row restore "$R_S" "$R_KB" "$UR_S" "$UR_KB"
