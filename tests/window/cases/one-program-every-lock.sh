# One program per library whatever becomes of the lock file, or of the right
# to write the library root: a folder, a link or a pipe in its place, a root
# the user may only read (the books inside writable), the file removed or
# replaced by a copy while a window runs. Each time a second start hands over
# to the running window and ends; one program runs on.
LIB="$HOME/Documents/Tamsu Revaro"
LOCK="$LIB/.vernaco-library.lock"
ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ]; }
has_window() { [ -n "$(window_id)" ]; }
window_count() { program_windows | wc -l | tr -d ' '; }
start_plain() { # log
  env -u DESKTOP_STARTUP_ID "$PROG" >"$1" 2>&1 &
  PLAIN=$!
}
end_plain() { # pid
  kill "$1" 2>/dev/null || true
  wait_for "the program $1 ends" 300 ended "$1"
  wait "$1" 2>/dev/null || true
}
# A root made read-only is made writable again however the case ends, so
# the harness can remove it.
trap 's=$?; chattr -i "$LIB" 2>/dev/null; chmod u+w "$LIB" 2>/dev/null; (exit $s); cleanup' EXIT INT TERM

mkdir -p "$LIB/Book.tamsuproj"
for how in folder link pipe read-only deleted replaced; do
  rm -rf "$LOCK"
  case $how in
    folder) mkdir "$LOCK" ;;
    link) ln -s /nonexistent/vernaco.lock "$LOCK" ;;
    pipe) mkfifo "$LOCK" ;;
    read-only)
      # Root passes every permission check, but not an immutable folder.
      if [ "$(id -u)" = 0 ]; then
        chattr +i "$LIB" 2>/dev/null || { log "skip [$CASE] $how: the folder cannot be made immutable here"; continue; }
      else
        chmod a-w "$LIB"
      fi
      touch "$LIB/probe" 2>/dev/null && { rm -f "$LIB/probe"; fail "$how: the root is still writable"; }
      touch "$LIB/Book.tamsuproj/probe" || fail "$how: the book inside is not writable"
      rm -f "$LIB/Book.tamsuproj/probe"
      ;;
  esac
  start_plain "$WORK/first-$how.log"
  first=$PLAIN
  wait_for "$how: the first start shows its window" 300 has_window
  case $how in
    deleted) rm -f "$LOCK" ;;
    replaced) cp -p "$LOCK" "$LOCK.copy" && mv "$LOCK.copy" "$LOCK" ;;
  esac
  start_plain "$WORK/second-$how.log"
  second=$PLAIN
  wait_for "$how: the second start ends" 300 ended "$second"
  status=0
  wait "$second" || status=$?
  check_eq "$how: the second start ends without an error" "0" "$status"
  check_contains "$how: it handed over to the running window" "already open on this library" "$(cat "$WORK/second-$how.log")"
  case "$(cat "$WORK/first-$how.log")" in
    *"without the guard"*) fail "$how: the first start ran unguarded" ;;
  esac
  ended "$first" && fail "$how: the first program ended"
  check_eq "$how: one window" "1" "$(window_count)"
  end_plain "$first"
  chattr -i "$LIB" 2>/dev/null || true
  chmod u+w "$LIB" 2>/dev/null || true
done
