# Two starts while the program that has the library is closing (a backup on
# closing can take a while): both wait, saying so; once that program has
# ended, one opens the library and the other hands over to it, never keeping
# a message about a program that is gone nor opening a second window.
LIB="$HOME/Documents/Tamsu Revaro"
LOCK="$LIB/.vernaco-library.lock"
ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ]; }
has_window() { [ -n "$(window_id)" ]; }
holder_pid() { sed -n 's/^pid //p' "$LOCK" 2>/dev/null; }
waiting_dialog() { xdotool search --onlyvisible --name '^Vernaco is waiting for the library$' 2>/dev/null | head -n1; }
has_dialog() { [ -n "$(waiting_dialog)" ]; }
no_dialog() { ! has_dialog; }
start_plain() { # log
  env -u DESKTOP_STARTUP_ID "$PROG" >"$1" 2>&1 &
  PLAIN=$!
}
said() { grep -q "$2" "$1" 2>/dev/null; }

# A program that holds the library and answers every start that it is closing.
mkdir -p "$LIB"
cat >"$WORK/closing.py" <<'PY'
import fcntl, os, pwd, socket, sys
lib, ready = sys.argv[1], sys.argv[2]
fd = os.open(lib, os.O_RDONLY)
fcntl.flock(fd, fcntl.LOCK_EX)
door = "vernaco-door-closing-%d" % os.getpid()
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0" + door)
s.listen(8)
with open(os.path.join(lib, ".vernaco-library.lock"), "w") as f:
    f.write("vernaco library lock\npid %d\nuid %d\nuser %s\nhost %s\ndoor %s\nend\n"
            % (os.getpid(), os.geteuid(), pwd.getpwuid(os.geteuid()).pw_name, socket.gethostname(), door))
with open(ready + ".part", "w") as f:
    f.write(str(os.getpid()))
os.rename(ready + ".part", ready)
while True:
    c, _ = s.accept()
    c.recv(1024)
    c.sendall(b"closing\n")
    c.close()
PY
python3 "$WORK/closing.py" "$LIB" "$WORK/closing.ready" &
wait_for "the closing program holds the library" 100 test -f "$WORK/closing.ready"
# Its own pid: python may run under a launcher of another.
closing=$(cat "$WORK/closing.ready")

start_plain "$WORK/b.log"
b=$PLAIN
wait_for "the first start says the program is still closing" 300 said "$WORK/b.log" "Vernaco is still closing."
wait_for "and shows it" 300 has_dialog
start_plain "$WORK/c.log"
c=$PLAIN
wait_for "the second start says so too" 300 said "$WORK/c.log" "Vernaco is still closing."
has_window && fail "a window opened while the library was held"

# The closing program ends.
kill "$closing"
wait_for "the closing program ends" 100 ended "$closing"
one_ended() { ended "$b" || ended "$c"; }
wait_for "one of the two waiting starts hands over" 300 one_ended
if ended "$b"; then gone=$b kept=$c log_gone="$WORK/b.log"; else gone=$c kept=$b log_gone="$WORK/c.log"; fi
status=0
wait "$gone" || status=$?
check_eq "the start that handed over ends without an error" "0" "$status"
check_contains "it handed over to the one that opened the library" "already open on this library" "$(cat "$log_gone")"
wait_for "the other opens its window" 300 has_window
ended "$kept" && fail "both starts ended"
check_eq "the one that runs holds the library" "$kept" "$(holder_pid)"
wait_for "no waiting message stays" 100 no_dialog
kill "$kept" 2>/dev/null || true
wait_for "the program ends" 300 ended "$kept"
