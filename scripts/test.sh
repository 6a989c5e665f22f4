#!/usr/bin/env bash
# Builds everything (release) and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUMIRA_BUILD_DIR:-build}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2
