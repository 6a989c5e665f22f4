#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UBSan) and runs each for a
# bounded time (ZUMIRA_FUZZ_SECONDS, default 20), starting from its corpus when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUMIRA_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${ZUMIRA_FUZZ_SECONDS:-20}"
# libstdc++'s <expected> asks for the C++20 concepts level that this clang implements but does not
# announce; state it so the standard header is usable.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_CXX_FLAGS="-U__cpp_concepts -D__cpp_concepts=202002L" \
  -DZUMIRA_SANITIZE=ON -DZUMIRA_FUZZ=ON -DZUMIRA_TESTS=OFF -DZUMIRA_BENCH=OFF >/dev/null
cmake --build "$build"

shopt -s nullglob
export ASAN_OPTIONS="detect_leaks=1"
for target in "$build"/fuzz/*_fuzz; do
  name="$(basename "$target")"
  corpus="fuzz/corpus/${name%_fuzz}"
  work="$(mktemp -d)"
  dirs=("$work")
  [ -d "$corpus" ] && dirs+=("$corpus")
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 "${dirs[@]}" >"$work.log" 2>&1; then
    tail -60 "$work.log"
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' "$work.log" || true
  rm -rf "$work" "$work.log"
done
echo "fuzz: all targets ran clean"
