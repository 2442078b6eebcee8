# A page whose web process ends (out of memory, a crash of the engine) does
# not take the program with it into a frozen window: the page is loaded
# again, the close button works, and a later start opens the library.
LIB="$HOME/Documents/Tamsu Revaro"
LOCK="$LIB/.vernaco-library.lock"
ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ]; }
has_window() { [ -n "$(window_id)" ]; }
holder_pid() { sed -n 's/^pid //p' "$LOCK" 2>/dev/null; }
start_plain() { # log
  env -u DESKTOP_STARTUP_ID "$PROG" >"$1" 2>&1 &
  PLAIN=$!
}
# Whether $2 descends from $1.
descends() {
  local p=$2
  while [ -n "$p" ] && [ "$p" != 0 ] && [ "$p" != 1 ]; do
    [ "$p" = "$1" ] && return 0
    p=$(awk '{print $4}' "/proc/$p/stat" 2>/dev/null)
  done
  return 1
}
# The web process of program $1, in $WEB.
web_process_of() {
  WEB=""
  for p in $(pgrep -f WebKitWebProcess 2>/dev/null); do
    descends "$1" "$p" && { WEB=$p; return 0; }
  done
  return 1
}
has_new_web_process() { web_process_of "$1" && [ "$WEB" != "$2" ]; }
# WebKit aborts the whole program when a web process dies before it has sent
# its id back (a failed launch, not a page that died), so a process is killed
# only once it runs threads of its own: past that handshake.
runs_page() { web_process_of "$1" && [ "$(ls "/proc/$WEB/task" 2>/dev/null | wc -l)" -gt 1 ]; }

start_plain "$WORK/first.log"
first=$PLAIN
wait_for "the window shows" 300 has_window
wait_for "the page's web process runs" 300 runs_page "$first"
dead=$WEB
kill -9 "$dead"
wait_for "the page is loaded again in a new web process" 300 has_new_web_process "$first" "$dead"
ended "$first" && fail "the program ended with its page"
check_contains "the program says what happened" "stopped working" "$(cat "$WORK/first.log")"
# Killed again at once, before the page could answer anything: the close
# button still closes the window, and the program ends.
wait_for "the new web process runs" 300 runs_page "$first"
kill -9 "$WEB"
# A search of the windows that meets one going away with the dead process
# finds nothing, so the window is looked for until it is found.
wait_for "the window is there after its page died again" 300 has_window
wid=$(window_id)
closed() { ended "$first"; }
# The window manager's close, as the close button and Alt+F4 send it.
close_by_wm() {
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool key alt+F4 2>/dev/null
  closed
}
poll 300 close_by_wm || fail "the window did not close after its page died"
wait "$first" 2>/dev/null || true

# A later start opens the library, not handing over to anything.
start_plain "$WORK/second.log"
second=$PLAIN
wait_for "the later start shows its window" 300 has_window
ended "$second" && fail "the later start ended"
check_eq "the later start holds the library" "$second" "$(holder_pid)"
kill "$second" 2>/dev/null || true
wait_for "the later start ends" 300 ended "$second"
