#!/usr/bin/env bash
# Builds the .deb from a built tree twice and compares the two, checks its size and the program's,
# unpacks it with dpkg-deb into a temporary directory, checks its control fields, file list,
# copyright file and manual page, runs the unpacked program, installs into a prefix with
# cmake --install, and runs lintian (no error, no warning).
# Usage: package_test.sh <build dir>
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --build "$build" --target zumira zumira_completions zumira_manpage zumira_changelog >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "build"; }
for n in 1 2; do
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out$n" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
  sleep 1  # a date taken from the clock would differ
done
deb="$(ls "$work"/out1/zumira_*.deb)"
cmp "$deb" "$(ls "$work"/out2/zumira_*.deb)" || fail "two package builds differ"
# Size limits: the program as the build makes it, and the package.
program_bytes="$(stat -c %s "$build/zumira")"
deb_bytes="$(stat -c %s "$deb")"
[ "$program_bytes" -le 8000000 ] || fail "the program has $program_bytes bytes, more than 8 MB"
[ "$deb_bytes" -le 4000000 ] || fail "the package has $deb_bytes bytes, more than 4 MB"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zumira ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Version)" ] || fail "no Version"
depends="$(field Depends)"
# Computed by dpkg-shlibdeps (libc6 with a version), plus the libraries opened on first use.
for dep in 'libc6 (>= ' libcurl4 libqrencode4 libyaml-0-2; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
for dep in libre2 libutf8proc libicu libstdc++; do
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
./usr/share/man/man1/zumira.1.gz
./usr/share/zsh/vendor-completions/_zumira
LIST
diff -u "$work/want" "$work/files" || fail "file list"
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/zumira$' "$work/listing" || fail "mode or owner of the program"

dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin/zumira"
kind="$(file -b "$bin")"
[[ "$kind" == *", stripped"* ]] || fail "program not stripped: $kind"
# At start the program maps libc alone (the rest is linked in or opened on first use), and the
# archives linked in bind to no private glibc symbol.
needed="$(objdump -p "$bin" | awk '$1 == "NEEDED" {print $2}' | grep -Ev '^(libc\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+)$' || true)"
[ -z "$needed" ] || fail "the program needs more than libc: $needed"
objdump -T "$bin" >"$work/dynsyms"
! grep -q GLIBC_PRIVATE "$work/dynsyms" || fail "the program binds to private glibc symbols"
export HOME="$work/home"
mkdir -p "$HOME"
out="$("$bin" version)"
[[ "$out" == "zumira "* ]] || fail "version printed: $out"
"$bin" completion bash >"$work/completion.bash"
cmp -s "$work/completion.bash" "$work/root/usr/share/bash-completion/completions/zumira" ||
  fail "the packaged bash completion differs from the program's"
bash -n "$work/completion.bash" || fail "bash completion does not parse"

copyright="$work/root/usr/share/doc/zumira/copyright"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$copyright" ||
  fail "copyright file is not machine-readable"
grep -q '^License: Apache-2.0$' "$copyright" || fail "copyright file does not name Apache-2.0"

# The manual page renders and lists every visible sub-command, at every depth, as the program's
# own help lists them.
manpage="$work/root/usr/share/man/man1/zumira.1.gz"
MANWIDTH=200 man -l "$manpage" 2>"$work/man.err" | col -b >"$work/man.txt" || fail "man -l"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man -l warns"; }
for section in NAME SYNOPSIS OPTIONS COMMANDS CHAT FILES ENVIRONMENT "EXIT STATUS"; do
  grep -q "^$section" "$work/man.txt" || fail "manual page lacks $section"
done
commands() {  # the sub-commands "$bin" $1 --help lists, one path a line
  "$bin" $1 --help | awk '/^Available Commands:/{on=1; next} on && /^$/{exit} on{print $1}' |
    while read -r name; do
      echo "$1 $name"
      commands "$1 $name"
    done
}
commands "" | sed 's/^ //' >"$work/commands"
[ "$(wc -l <"$work/commands")" -gt 10 ] || fail "too few commands found: $(cat "$work/commands")"
while read -r path; do
  grep -q "^ *zumira $path\b" "$work/man.txt" || fail "manual page lacks zumira $path"
done <"$work/commands"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install"; }
cmp "$prefix/share/man/man1/zumira.1.gz" "$manpage" || fail "cmake --install put another manual page"

if lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then :; else
  cat "$work/lintian.log" >&2
  fail "lintian"
fi
echo "package ok: $(basename "$deb") ($deb_bytes bytes, program $program_bytes): $depends"
