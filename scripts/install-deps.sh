#!/bin/sh
# Installs every system package the project needs to build, run and test.
# Idempotent: apt skips what is already there; safe to re-run.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config git ca-certificates
nlohmann-json3-dev libexpected-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
libgtk-3-dev libwebkit2gtk-4.1-dev
libjpeg62-turbo-dev libpng-dev libwebp-dev libdeflate-dev
libarchive-dev zip libsodium-dev libssl-dev libcurl4-openssl-dev
libsecret-1-dev libdbus-1-dev libbrotli-dev
xvfb xauth openbox xdotool x11-utils dbus-x11 webkit2gtk-driver
gnome-keyring libsecret-tools imagemagick curl python3 procps
fonts-liberation2
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

# Node.js may come from another source that already ships npm.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"

if [ -n "$missing" ]; then
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -y
  # shellcheck disable=SC2086
  $SUDO apt-get install -y --no-install-recommends $missing
fi

# The interface's npm packages, pinned by its lockfile.
HERE="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$HERE/interface/package-lock.json" ]; then
  if [ ! -d "$HERE/interface/node_modules" ] || [ "$HERE/interface/package-lock.json" -nt "$HERE/interface/node_modules/.package-lock.json" ]; then
    (cd "$HERE/interface" && npm ci --no-audit --no-fund)
  fi
fi
