# Closing the window with "When I close Vernaco" on and a backup folder: the
# window hides first, the archive is written while the program runs on
# unseen, and the program ends. A save that never finishes holds the close
# up for about 3 s only, with or without a backup due.
DEST="$HOME/Close Backups"
mkdir -p "$DEST"
archives() { find "$DEST" -type f -name '*.zip' 2>/dev/null | wc -l | tr -d ' '; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

prefs() { # onClose
  printf '{"prefs":{"destination":"%s","excludedBooks":[],"keep":10,"includeHistory":true,"onClose":%s,"intervalMinutes":0,"cloudAuto":false}}' "$(json_str "$DEST")" "$1"
}

# Closes with alt+F4 and waits for the program to end; GONE and ENDED are
# the seconds until the window stopped showing and until the program ended,
# ARCHIVES_AT_GONE and RUNS_AT_GONE what held when the window went.
close_and_time() {
  wait_js "the page handles closing" "window.__vernacoTest && window.__vernacoTest.closeReady()"
  focus_window
  t0=$(now)
  xdotool key alt+F4
  GONE=""
  wait_start 600; while waiting; do
    if [ -z "$(window_id)" ]; then
      GONE=$(since "$t0")
      # What the disk and the process say at that moment.
      ARCHIVES_AT_GONE=$(archives)
      if program_runs; then RUNS_AT_GONE=yes; else RUNS_AT_GONE=no; fi
      break
    fi
    sleep 0.05
  done
  [ -n "$GONE" ] || fail "the window still shows 30 s after alt+F4"
  ENDED=""
  wait_start 600; while waiting; do
    if ! program_runs; then ENDED=$(since "$t0"); break; fi
    sleep 0.05
  done
  [ -n "$ENDED" ] || fail "the program still runs 30 s after alt+F4"
  end_session
}

# The program ended by itself: the driver's session goes too.
end_session() {
  curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
  SESSION=""
}

between() { # name low high value
  awk -v l="$2" -v h="$3" -v v="$4" 'BEGIN { exit !(v >= l && v <= h) }' && log "ok   [$CASE] $1 ($4 s)" || fail "$1: $4 s is not within $2-$3 s"
}

# 1. A backup is due on close: the archive appears once the window has gone
#    from the screen, and the program ends.
start_program
# The welcome card sits under the splash until the splash has gone.
wait_js "splash gone" "!document.getElementById('splash')"
click_css '[data-testid=welcome-no]'
check_contains "a book" "200 " "$(ipc create_project '{"title":"Closing Time","subtitle":"","revaro":"","synopsis":"","bookType":"fiction"}')"
check_contains "prefs set" "200 " "$(ipc set_backup_prefs "$(prefs true)")"
check_eq "no archive before closing" "0" "$(archives)"
wait_js "hang hook present" "window.__vernacoTest && typeof window.__vernacoTest.hangSave === 'function'"
js 'window.__vernacoTest.hangSave()' >/dev/null
wait_js "the page handles closing" "window.__vernacoTest.closeReady()"
focus_window
t0=$(now)
xdotool key alt+F4
# While the save hangs the window stays and nothing is written.
sleep 1.5
# A loaded machine may look only after the 3 s: a window gone by then tells
# nothing, one gone before 2.5 s left too early.
asked=$(since "$t0")
if [ -n "$(window_id)" ]; then
  check_eq "no archive while the save is awaited" "0" "$(archives)"
  log "ok   [$CASE] window still shows and nothing written at $(since "$t0") s"
else
  awk -v v="$asked" 'BEGIN { exit !(v >= 2.5) }' || fail "the window left before the pending save's 3 s were over (gone at $asked s)"
  log "ok   [$CASE] looked only at $asked s, when the window may have gone"
fi
hidden_at=""
# Bounded generously: a loaded machine runs the page's timers late.
wait_start 600; while waiting; do
  if [ -z "$(window_id)" ]; then hidden_at=$(since "$t0"); break; fi
  sleep 0.05
done
[ -n "$hidden_at" ] || fail "the window never left the screen"
between "the window leaves the screen after the 3 s for saves" 2.5 20 "$hidden_at"
wait_start 300; while waiting; do program_runs || break; sleep 0.05; done
program_runs && fail "the program still runs after the backup on close"
end_session
check_eq "one archive written on close" "1" "$(archives)"
zip=$(find "$DEST" -type f -name '*.zip')
check_eq "backup.json first" "backup.json" "$(unzip -l "$zip" | awk 'NR == 4 { print $NF }')"
unzip -tq "$zip" >/dev/null 2>&1 || fail "the archive written on close does not test clean"
log "ok   [$CASE] program ended after $(since "$t0") s"

# 2. A book big enough that its archive takes a moment: the window has left
#    the screen while the archive is still being written, so hiding came first.
start_program
check_contains "a big book" "200 " "$(ipc create_project '{"title":"Big Book","subtitle":"","revaro":"","synopsis":"","bookType":"fiction"}')"
big=$(grep -l '"title": *"Big Book"' "$HOME/Documents/Tamsu Revaro"/*.tamsuproj/manifest.json | head -n1)
[ -n "$big" ] || fail "the big book has no folder"
# Text that deflates, and slowly: random bytes alone are stored as they are and
# back up too fast to still be running when the window goes.
head -c 68000000 /dev/urandom | base64 -w 76 >"$(dirname "$big")/pictures-scan.txt"
close_and_time
between "the window leaves the screen at once" 0 2.5 "$GONE"
check_eq "the program still runs once the window has gone" "yes" "$RUNS_AT_GONE"
check_eq "the new archive is not there yet when the window goes" "1" "$ARCHIVES_AT_GONE"
log "ok   [$CASE] the backup ran after the window went ($GONE s, program ended at $ENDED s)"
check_eq "the big book's archive written on close" "2" "$(archives)"
check_eq "no half-written archive left" "" "$(find "$DEST" -name '.*.tmp')"

# 3. Nothing due (on close off): a hanging save still lets the window close
#    in about 3 s, without hiding first, and nothing is written.
start_program
check_contains "prefs set" "200 " "$(ipc set_backup_prefs "$(prefs false)")"
wait_js "hang hook present" "window.__vernacoTest && typeof window.__vernacoTest.hangSave === 'function'"
js 'window.__vernacoTest.hangSave()' >/dev/null
close_and_time
between "a hanging save: the window goes" 2.5 20 "$GONE"
between "and the program ends" 2.5 20 "$ENDED"
check_eq "no archive when on close is off" "2" "$(archives)"

# 4. Nothing pending: the window closes at once.
start_program
close_and_time
between "without pending saves the window goes at once" 0 2.5 "$GONE"
