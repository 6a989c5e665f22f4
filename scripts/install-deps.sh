#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with; only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  clang-16 libclang-rt-16-dev clang-format-16 clang-tidy-16
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libre2-dev
  libqrencode-dev libyaml-dev libutf8proc-dev unicode-data zbar-tools tmux
  dpkg-dev file lintian man-db bsdextrautils
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# node/npm may come from outside Debian's packages on some machines; accept them when present.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) filtered+=("$p") ;; esac
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all Debian packages present"
fi

# npm packages used by the MCP interoperability tests (exact versions from the lock file).
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$here/tests/interop/package-lock.json" ] && [ ! -d "$here/tests/interop/node_modules" ]; then
  (cd "$here/tests/interop" && npm ci --no-audit --no-fund --loglevel=error)
fi
