# One program per library: a second start brings the running window forward
# and ends having written nothing; two starts at once leave one program; a
# library held by a program that cannot be asked is waited for, with the
# holder named, and opened once it is free.
LIB="$HOME/Documents/Tamsu Revaro"
LOCK="$LIB/.vernaco-library.lock"
# The library's files, sizes and modification times.
library_state() { find "$LIB" -printf '%P %s %T@\n' | sort; }
holder_pid() { sed -n 's/^pid //p' "$LOCK" 2>/dev/null; }
# Ended, or a zombie not yet collected by `wait`.
ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ]; }
has_window() { [ -n "$(window_id)" ]; }
no_window() { [ -z "$(window_id)" ]; }
waiting_dialog() { xdotool search --onlyvisible --name '^Vernaco is waiting for the library$' 2>/dev/null | head -n1; }
has_dialog() { [ -n "$(waiting_dialog)" ]; }
# A copy started as a user starts it, not through the driver.
# (Not handed the lock this case may hold on descriptor 7.)
start_plain() { # log
  env -u DESKTOP_STARTUP_ID "$PROG" >"$1" 2>&1 7<&- &
  PLAIN=$!
}
end_plain() { # pid
  kill "$1" 2>/dev/null || true
  wait_for "the program $1 ends" 300 ended "$1"
}

# 1. A second start while the window is minimised: that window comes back,
#    the second program ends at once, and the library is as it was.
start_program
book=$(ipc create_project '{"title":"Held Book","subtitle":"","revaro":"","synopsis":"","bookType":"fiction"}')
check_contains "a book" "200 " "$book"
manifest=$(grep -l '"title": *"Held Book"' "$LIB"/*.tamsuproj/manifest.json | head -n1)
[ -n "$manifest" ] || fail "the book has no folder"
folder=$(basename "$(dirname "$manifest")")
first=$(pgrep -P "$DRIVER" -f "^$PROG" | head -n1)
check_eq "the lock names the running program" "$first" "$(holder_pid)"
xdotool windowminimize "$(window_id)"
wait_for "the window is minimised" 100 no_window
before=$(library_state)
start_plain "$WORK/second.log"
second=$PLAIN
wait_for "the second start ends" 300 ended "$second"
status=0
wait "$second" || status=$?
check_eq "the second start ends without an error" "0" "$status"
check_contains "the second start says why" "already open on this library" "$(cat "$WORK/second.log")"
wait_for "the running window comes forward" 100 has_window
check_eq "the second start changed nothing in the library" "$before" "$(library_state)"
check_eq "the first program still holds the library" "$first" "$(holder_pid)"
program_runs || fail "the first program ended"
# The first program goes on working, and what it writes stays.
check_contains "a scene after the second start" "200 " "$(ipc create_scene "{\"folderName\":\"$folder\",\"sceneId\":\"after-second\"}")"
[ -f "$LIB/$folder/scenes/after-second.json" ] || fail "the scene written after the second start is missing"
stop_program

# 2. Two starts at once: one program runs on, the other hands over to it.
start_plain "$WORK/a.log"
a=$PLAIN
start_plain "$WORK/b.log"
b=$PLAIN
one_ended() { ended "$a" || ended "$b"; }
wait_for "one of two starts ends" 300 one_ended
if ended "$a"; then gone=$a kept=$b log_gone="$WORK/a.log"; else gone=$b kept=$a log_gone="$WORK/b.log"; fi
status=0
wait "$gone" || status=$?
check_eq "the start that handed over ends without an error" "0" "$status"
check_contains "it says why" "already open on this library" "$(cat "$log_gone")"
wait_for "the other shows its window" 300 has_window
ended "$kept" && fail "both starts ended"
check_eq "the lock names the program that runs" "$kept" "$(holder_pid)"
end_plain "$kept"

# 3. A holder that cannot be asked (another computer's copy): the start waits
#    with the holder named, writes nothing, and opens the library once free.
exec 7<"$LIB"
flock -x 7
printf 'vernaco library lock\npid 4242\nuid 1000\nuser sam\nhost another-computer\ndoor none\nend\n' >"$LOCK"
before=$(library_state)
start_plain "$WORK/third.log"
third=$PLAIN
wait_for "the waiting message shows" 300 has_dialog
no_window || fail "a main window opened while another program holds the library"
said=$(cat "$WORK/third.log")
check_contains "the message says what happened" "This library is open in another copy of Vernaco" "$said"
check_contains "it names the holder's user" "sam" "$said"
check_contains "and its computer" "another-computer" "$said"
check_eq "nothing written while waiting" "$before" "$(library_state)"
# The other copy ends: its lock goes.
exec 7<&-
wait_for "the waiting start opens its window" 300 has_window
check_eq "the lock names the program that waited" "$third" "$(holder_pid)"
has_dialog && fail "the waiting message stays after the library was opened"
end_plain "$third"
