# The automatic backup in the real window: about 45 s after the interface
# starts, the changed books are backed up quietly into the chosen folder.
DEST="$HOME/Auto Backups"
mkdir -p "$DEST"
archives() { find "$DEST" -type f -name '*.zip' 2>/dev/null | wc -l | tr -d ' '; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

start_program
check_contains "a book" "200 " "$(ipc create_project '{"title":"Night Train","subtitle":"","revaro":"","synopsis":"","bookType":"fiction"}')"
check_contains "prefs set" "200 " "$(ipc set_backup_prefs "{\"prefs\":{\"destination\":\"$(json_str "$DEST")\",\"excludedBooks\":[],\"keep\":10,\"includeHistory\":true,\"onClose\":false,\"intervalMinutes\":0,\"cloudAuto\":false}}")"
# The interface starts again and reads the preferences it starts with.
js 'localStorage.setItem("tamsu:tutorialSeen", "true"), 1' >/dev/null
reload_page
# Counted from the new page's own start (its time origin, on the same clock as
# date): the interface starts after it, so a loaded machine's slow reload does
# not count towards the 45 s.
t0=$(js 'performance.timeOrigin / 1000' | tr -d '"')
case "$t0" in [0-9]*.*|[0-9]*) ;; *) fail "no time origin from the page: $t0" ;; esac
wait_js "the home screen again" "document.querySelector('[data-testid=screen-home]')"

sleep 30
check_eq "nothing backed up in the first 30 s" "0" "$(archives)"
at=""
wait_start 400; while waiting; do
  if [ "$(archives)" = 1 ]; then at=$(since "$t0"); break; fi
  sleep 0.1
done
[ -n "$at" ] || fail "no automatic backup within 70 s of the start"
awk -v v="$at" 'BEGIN { exit !(v >= 44 && v <= 60) }' || fail "the automatic backup came after $at s, not about 45 s"
log "ok   [$CASE] automatic backup after $at s"
zip=$(find "$DEST" -type f -name '*.zip')
check_eq "backup.json first" "backup.json" "$(unzip -l "$zip" | awk 'NR == 4 { print $NF }')"
wait_js "the home screen tells of it" "document.querySelector('[data-testid=backup-reminder]') && document.querySelector('[data-testid=backup-reminder]').textContent === 'Backed up just now'"
check_eq "quiet: no notice" "0" "$(js "document.querySelectorAll('[data-testid=notice]').length")"
stop_program
