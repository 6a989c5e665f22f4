#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (ZUMIRA_FUZZ_SECONDS, default 20), starting from
# its corpus when there is one. The targets come from the sanitizer build (scripts/test-sanitize.sh),
# which is made first when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUMIRA_SANITIZE_BUILD_DIR:-build-asan}"
seconds="${ZUMIRA_FUZZ_SECONDS:-20}"
if ! ls "$build"/fuzz/*_fuzz >/dev/null 2>&1; then
  ZUMIRA_SANITIZE_BUILD_DIR="$build" bash scripts/test-sanitize.sh
fi

shopt -s nullglob
export ASAN_OPTIONS="detect_leaks=0"
# Inputs that crash a target are kept here, outside the source tree.
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for target in "$build"/fuzz/*_fuzz; do
  name="$(basename "$target")"
  corpus="fuzz/corpus/${name%_fuzz}"
  work="$(mktemp -d)"
  dirs=("$work")
  [ -d "$corpus" ] && dirs+=("$corpus")
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$work.log" 2>&1; then
    tail -60 "$work.log"
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' "$work.log" || true
  rm -rf "$work" "$work.log"
done
echo "fuzz: all targets ran clean"
