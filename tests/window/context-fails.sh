#!/bin/sh
# A broken application context ends the program with status 101 and exactly
# one line on standard error, before any window exists (no display needed).
#
#   context-fails.sh <program>
set -u
PROG=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-ctx.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/Documents"

env -u DISPLAY -u WAYLAND_DISPLAY HOME="$WORK/home" VERNACO_TEST_FAIL_CONTEXT=1 \
  timeout 60 "$PROG" >"$WORK/out" 2>"$WORK/err" </dev/null
status=$?

ok=1
if [ "$status" != 101 ]; then echo "FAIL: exit status $status, expected 101"; ok=0; fi
lines=$(wc -l <"$WORK/err")
if [ "$lines" != 1 ]; then echo "FAIL: $lines lines on standard error, expected 1"; ok=0; fi
expected="the generated application context panicked during its creation"
if [ "$(cat "$WORK/err")" != "$expected" ]; then echo "FAIL: standard error is [$(cat "$WORK/err")]"; ok=0; fi
if [ -s "$WORK/out" ]; then echo "FAIL: standard output is not empty: [$(cat "$WORK/out")]"; ok=0; fi
if [ "$ok" = 1 ]; then echo "PASS [context-fails]"; exit 0; fi
echo "---- stderr"; cat "$WORK/err"
exit 1
