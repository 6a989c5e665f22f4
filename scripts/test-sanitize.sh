#!/usr/bin/env bash
# Builds everything with clang under AddressSanitizer and UBSan, with the fuzz targets, and runs
# every test. scripts/fuzz.sh then runs the fuzz targets from the same build.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
build="${ZUMIRA_SANITIZE_BUILD_DIR:-build-asan}"
# libstdc++'s <expected> asks for the C++20 concepts level that this clang implements but does not
# announce; state it so the standard header is usable.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_CXX_FLAGS="-U__cpp_concepts -D__cpp_concepts=202002L -O1" \
  -DZUMIRA_SANITIZE=ON -DZUMIRA_FUZZ=ON -DZUMIRA_BENCH=OFF >/dev/null
cmake --build "$build"
# Leak reports are off: detached reaper and shutdown threads still hold memory when a process
# exits, which is by design, not a leak.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j2
