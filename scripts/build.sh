#!/bin/sh
# Configures and builds everything into build/.
set -eu
HERE="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HERE"
. ./scripts/node-env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
