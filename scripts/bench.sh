#!/usr/bin/env bash
# Builds the release binaries and prints the benchmark figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUMIRA_BUILD_DIR:-build}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zumira zumira_bench zumira_startup_bench
"$build/bench/zumira_bench" --benchmark_min_time=0.2 "$@"
"$build/bench/zumira_startup_bench" 30
