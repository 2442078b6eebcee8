#!/bin/sh
# Runs a command on a private D-Bus session with a fresh, unlocked
# gnome-keyring, so keyring tests never reach the user's own keyring.
set -eu
KEYRING_HOME=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-keyring-XXXXXX")
trap 'rm -rf "$KEYRING_HOME"' EXIT
export KEYRING_HOME
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c '
  export HOME="$KEYRING_HOME" XDG_DATA_HOME="$KEYRING_HOME/.local/share" XDG_RUNTIME_DIR="$KEYRING_HOME"
  printf "test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' sh "$@"
