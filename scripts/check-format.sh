#!/usr/bin/env bash
# Checks that C++ files follow .clang-format. With a git revision, only the files changed since it
# (committed or not); without, every C++ file of the tree. `--fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt="${CLANG_FORMAT:-clang-format-16}"
fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; shift; fi
pattern='^(src|tests|bench|fuzz|tools)/.*\.(cpp|h)$'
if [ $# -gt 0 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$1" -- | grep -E "$pattern" | grep -v node_modules || true)
else
  mapfile -t files < <(git ls-files | grep -E "$pattern" | grep -v node_modules)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files to check"
  exit 0
fi
if [ "$fix" -eq 1 ]; then
  "$fmt" -i "${files[@]}"
  exit 0
fi
"$fmt" --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files follow .clang-format"
