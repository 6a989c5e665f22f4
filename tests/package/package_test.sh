#!/usr/bin/env bash
# Builds the .deb from a built tree, unpacks it with dpkg-deb into a temporary directory, checks
# its control fields and file list, runs the unpacked program, and runs lintian (no errors).
# Usage: package_test.sh <build dir>
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/out/zumira_*.deb)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zumira ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Version)" ] || fail "no Version"
depends="$(field Depends)"
# Computed by dpkg-shlibdeps (libc6 with a version), plus the libraries opened on first use.
for dep in 'libc6 (>= ' libcurl4 libqrencode4; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
for dep in libre2 libyaml-cpp libicu libstdc++; do
  [[ "$depends" != *"$dep"* ]] || fail "Depends names $dep, which is linked statically: $depends"
done
[[ "$depends" != *httplib* ]] || fail "Depends names cpp-httplib, which the program does not use: $depends"

dpkg-deb -c "$deb" >"$work/listing"
awk '{print $6}' "$work/listing" | grep -v '/$' | sort >"$work/files"
cat >"$work/want" <<'LIST'
./usr/bin/zumira
./usr/share/bash-completion/completions/zumira
./usr/share/doc/zumira/README.md
./usr/share/doc/zumira/changelog.gz
./usr/share/doc/zumira/copyright
./usr/share/fish/vendor_completions.d/zumira.fish
./usr/share/zsh/vendor-completions/_zumira
LIST
diff -u "$work/want" "$work/files" || fail "file list"
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/zumira$' "$work/listing" || fail "mode or owner of the program"

dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin/zumira"
kind="$(file -b "$bin")"
[[ "$kind" == *", stripped"* ]] || fail "program not stripped: $kind"
export HOME="$work/home"
mkdir -p "$HOME"
out="$("$bin" version)"
[[ "$out" == "zumira "* ]] || fail "version printed: $out"
"$bin" completion bash >"$work/completion.bash"
cmp -s "$work/completion.bash" "$work/root/usr/share/bash-completion/completions/zumira" ||
  fail "the packaged bash completion differs from the program's"
bash -n "$work/completion.bash" || fail "bash completion does not parse"

if lintian --fail-on error --suppress-tags no-manual-page "$deb" >"$work/lintian.log" 2>&1; then :; else
  cat "$work/lintian.log" >&2
  fail "lintian"
fi
echo "package ok: $(basename "$deb"): $depends"
