#!/bin/sh
# The library lives in the Documents folder that the desktop's folder settings
# name. A desktop session's login writes those settings; a machine without
# one (a fresh server, a container) has none, so the program would find no
# Documents folder. Write the standard ones then, as the login would, and
# leave settings that exist alone.
set -eu
conf="${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs"
[ -f "$conf" ] && exit 0
if ! command -v xdg-user-dirs-update >/dev/null 2>&1; then
  echo "user-dirs: xdg-user-dirs-update is missing (Debian package xdg-user-dirs)" >&2
  exit 1
fi
# The English folder names, whatever the locale of the shell that runs this.
LC_ALL=C.UTF-8 LANG=C.UTF-8 xdg-user-dirs-update
