#!/usr/bin/env bash
# Builds with clang under AddressSanitizer and UBSan, runs every test, then runs each libFuzzer
# target for a bounded time (ZUMIRA_FUZZ_SECONDS, default 20) starting from its corpus, if any.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUMIRA_SANITIZE_BUILD_DIR:-build-asan}"
seconds="${ZUMIRA_FUZZ_SECONDS:-20}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZUMIRA_SANITIZE=ON -DZUMIRA_FUZZ=ON -DZUMIRA_BENCH=OFF >/dev/null
cmake --build "$build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j2

shopt -s nullglob
for target in "$build"/fuzz/*_fuzz; do
  name="$(basename "$target")"
  corpus="fuzz/corpus/${name%_fuzz}"
  work="$(mktemp -d)"
  dirs=("$work")
  [ -d "$corpus" ] && dirs+=("$corpus")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 "${dirs[@]}" \
    >"$work.log" 2>&1 || { tail -50 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
echo "fuzz: all targets ran clean"
