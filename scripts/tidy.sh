#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over src/ with the compile commands of the release build (which
# scripts/test.sh makes; its generated headers must exist); any warning fails the run.
# ZUMIRA_BUILD_DIR names the build (default build), TIDY_JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUMIRA_BUILD_DIR:-build}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$build" --target zumira >/dev/null
# The build is GCC's; clang 16 spells the standard c++2b, and libstdc++'s <expected> asks for a
# concepts level this clang implements without announcing it (as in scripts/test-sanitize.sh).
mkdir -p "$build/tidy"
sed 's/-std=c++23/-std=c++2b/g' "$build/compile_commands.json" >"$build/tidy/compile_commands.json"
log="$build/tidy/tidy.log"
status=0
run-clang-tidy-16 -p "$build/tidy" -j "${TIDY_JOBS:-$(nproc)}" -quiet \
  -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L "$PWD/src/" >"$log" 2>&1 || status=$?
# Warnings count as errors: every finding is printed and fails the run.
if grep -E ': (warning|error): ' "$log"; then
  echo "tidy: findings above (full output: $log)"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$log"
  exit "$status"
fi
echo "tidy: src/ is clean"
