# Sourced by the window tests, the start-up benchmark and the screenshot
# script: starts Xvfb, openbox and WebKitWebDriver for one run.
# Needs $WORK (a scratch folder) and $PIDS (processes to stop at the end).
# Sets DISPLAY, DRIVER, PORT and WD; on failure sets START_ERROR and returns 1.
# Python started by its own path: a version manager's shim found first in PATH
# (pyenv) costs a second or more of processor time at every call on a loaded
# machine, far more than the few lines asked of it. The test build resolves it
# once (VERNACO_PYTHON3), so a case does not pay the shim even once.
PYTHON3=${VERNACO_PYTHON3:-}
if [ -z "$PYTHON3" ] || [ ! -x "$PYTHON3" ]; then
  PYTHON3=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null) || PYTHON3=""
fi
if [ -n "$PYTHON3" ] && [ -x "$PYTHON3" ]; then
  python3() { "$PYTHON3" "$@"; }
fi

# In-page JavaScript marking every guided tour as seen, so none starts over the
# screens a window case or a benchmark drives.
TOURS_SEEN_JS='["", ":export-publish", ":export-advanced", ":export-submission", ":export-audiobook", ":covers-ebook", ":covers-paperback", ":children", ":painted-map"].forEach(function (k) { localStorage.setItem("tamsu:tutorialSeen" + k, "true"); })'

# listens_on PID PORT: the process PID holds the listening socket on PORT.
listens_on() {
  python3 - "$1" "$2" <<'PY'
import os, sys
pid, port = sys.argv[1], int(sys.argv[2])
inodes = set()
for table in ("/proc/net/tcp", "/proc/net/tcp6"):
    try:
        rows = open(table).read().splitlines()[1:]
    except OSError:
        continue
    for row in rows:
        f = row.split()
        if f[3] == "0A" and int(f[1].rsplit(":", 1)[1], 16) == port:
            inodes.add(f[9])
try:
    fds = os.listdir(f"/proc/{pid}/fd")
except OSError:
    sys.exit(1)
for fd in fds:
    try:
        link = os.readlink(f"/proc/{pid}/fd/{fd}")
    except OSError:
        continue
    if link.startswith("socket:[") and link[8:-1] in inodes:
        sys.exit(0)
sys.exit(1)
PY
}

start_display_and_driver() {
  exec 5>"$WORK/display"
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  PIDS="$PIDS $!"
  # Limits in wall time, generous: a loaded machine starts these slowly.
  end=$(($(date +%s) + 60))
  while [ "$(date +%s)" -lt "$end" ]; do [ -s "$WORK/display" ] && break; sleep 0.1; done
  if [ ! -s "$WORK/display" ]; then START_ERROR="Xvfb did not start"; return 1; fi
  export DISPLAY=":$(head -n1 "$WORK/display")"
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  wm=$!
  PIDS="$PIDS $wm"
  # The window manager is ready once it has named its check window on the root.
  end=$(($(date +%s) + 60))
  while [ "$(date +%s)" -lt "$end" ]; do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    # On a loaded machine it may find the new display not yet answering: again.
    if ! kill -0 "$wm" 2>/dev/null; then
      openbox --sm-disable >>"$WORK/openbox.log" 2>&1 &
      wm=$!
      PIDS="$PIDS $wm"
    fi
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    START_ERROR="openbox did not start"
    return 1
  fi

  # Test switches live here only, never in the program's defaults.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  # Benches may ask for the compositing every user has (VERNACO_COMPOSITING=1).
  [ -n "${VERNACO_COMPOSITING:-}" ] || export WEBKIT_DISABLE_COMPOSITING_MODE=1
  export VERNACO_AUTOMATION=1
  PORT=""
  for try in 1 2 3 4 5 6 7 8; do
    # A port the kernel calls free; and the answer on it must come from our own
    # driver, not from another test's that already held the port.
    p=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    WebKitWebDriver --port="$p" >"$WORK/driver.log" 2>&1 &
    DRIVER=$!
    end=$(($(date +%s) + 60))
    while [ "$(date +%s)" -lt "$end" ]; do
      if curl -s -m 1 "http://127.0.0.1:$p/status" >/dev/null 2>&1; then
        listens_on "$DRIVER" "$p" && PORT=$p
        break
      fi
      kill -0 "$DRIVER" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$PORT" ] && break
    kill "$DRIVER" 2>/dev/null || true
  done
  if [ -z "$PORT" ]; then START_ERROR="WebKitWebDriver did not start"; return 1; fi
  PIDS="$PIDS $DRIVER"
  WD="http://127.0.0.1:$PORT"
}

# Ends the driver session (when one was opened in $SESSION) and stops $PIDS.
stop_display_and_driver() {
  [ -n "${SESSION:-}" ] && curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
  for p in $PIDS; do kill "$p" 2>/dev/null || true; done
}

# A fresh HOME under $WORK with Documents and the XDG folders, for the tools that
# start the program outside the test suite (benchmarks, screenshots).
scratch_home() {
  export HOME="$WORK/home"
  mkdir -p "$HOME/Documents" "$HOME/.config"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME 2>/dev/null || true
  export XDG_RUNTIME_DIR="$WORK/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' >"$HOME/.config/user-dirs.dirs"
  export GTK_USE_PORTAL=0 GIO_USE_VFS=local NO_AT_BRIDGE=1
}

# $WORK, a fresh HOME in it, and a clean-up on exit that stops the display and
# the driver and removes $WORK (benchmarks).
start_bench_scratch() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-bench.XXXXXX")
  PIDS=""
  SESSION=""
  trap 'stop_display_and_driver; rm -rf "$WORK"' EXIT
  trap 'exit 1' INT TERM
  scratch_home
}
