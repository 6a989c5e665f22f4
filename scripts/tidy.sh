#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over src/ with the compile commands of a release build; any
# warning fails the run. ZUMIRA_BUILD_DIR names the build (default build); TIDY_JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUMIRA_BUILD_DIR:-build}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Generated headers must exist before the sources that include them are read.
cmake --build "$build" --target zumira_env >/dev/null
run-clang-tidy-16 -p "$build" -j "${TIDY_JOBS:-$(nproc)}" -quiet -warnings-as-errors='*' "$PWD/src/"
