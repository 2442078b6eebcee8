#!/bin/sh
# Runs a command on a private D-Bus session with a fresh, unlocked
# gnome-keyring, so keyring tests never reach the user's own keyring. The
# keyring daemon is ended with the command.
set -eu
KEYRING_HOME=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-keyring-XXXXXX")
trap 'rm -rf "$KEYRING_HOME"' EXIT
export KEYRING_HOME
printf 'test-keyring' >"$KEYRING_HOME/unlock"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c '
  HOME="$KEYRING_HOME" XDG_DATA_HOME="$KEYRING_HOME/.local/share" XDG_RUNTIME_DIR="$KEYRING_HOME" \
    gnome-keyring-daemon --foreground --unlock --components=secrets <"$KEYRING_HOME/unlock" >/dev/null 2>&1 &
  daemon=$!
  gdbus wait --session --timeout 20 org.freedesktop.secrets >/dev/null 2>&1 || true
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit $status' sh "$@"
