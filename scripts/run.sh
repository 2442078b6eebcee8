#!/bin/sh
# Installs what is missing, builds, and starts the program.
set -eu
HERE="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HERE"
. ./scripts/node-env.sh
./scripts/install-deps.sh
./scripts/build.sh
./scripts/user-dirs.sh
exec ./build/tamsu-revaro
