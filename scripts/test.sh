#!/bin/sh
# Installs what is missing, builds, and runs every test.
set -eu
HERE="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HERE"
. ./scripts/node-env.sh
./scripts/install-deps.sh
./scripts/build.sh
cd build
ctest --output-on-failure --timeout 600 -j"$(nproc)"
