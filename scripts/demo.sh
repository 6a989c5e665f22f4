#!/usr/bin/env bash
# Opens the chat against a local order sandbox: the sandbox runs on a free loopback port with a
# random token for as long as the chat does. The token reaches the sandbox through a private file
# and the chat through its environment, never a command line. The user's ~/.zumira is only read:
# the chat runs with a private HOME holding a copy of config.json and of .env (without any
# order-service token) and a link to ~/.zumira/skills, so the model profiles and skills there
# work, and nothing the demo does (a sandbox token, /login, /logout, /models add, the call log)
# reaches the real files. The private HOME is removed when the chat ends.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUMIRA_BUILD_DIR:-build}"
zumira="$build/zumira"
sandbox="$build/order-sandbox"
for bin in "$zumira" "$sandbox"; do
  if [ ! -x "$bin" ]; then
    echo "demo: $bin is missing; build it first: cmake --build $build --target zumira order-sandbox" >&2
    exit 1
  fi
done

umask 077
work="$(mktemp -d "${TMPDIR:-/tmp}/zumira-demo.XXXXXX")"
sandbox_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"

# The sandbox reads a pipe that only this script holds open: if the script dies in any way, the
# pipe closes and the sandbox stops by itself.
printf '%s\n' "$token" >"$work/token"
mkfifo "$work/keepalive"
"$sandbox" --token-file "$work/token" --port 0 --quiet --exit-on-stdin-eof \
  <"$work/keepalive" >"$work/sandbox.out" 2>"$work/sandbox.err" &
sandbox_pid=$!
exec 3>"$work/keepalive"

url=""
for _ in $(seq 1 100); do
  url="$(sed -n 's/^listening \(http:\/\/127\.0\.0\.1:[0-9]*\/.*\)$/\1/p' "$work/sandbox.out" | head -n1)"
  [ -n "$url" ] && break
  if ! kill -0 "$sandbox_pid" 2>/dev/null; then
    echo "demo: the order sandbox did not start:" >&2
    cat "$work/sandbox.err" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "demo: the order sandbox did not say where it listens" >&2
  exit 1
fi

# A private HOME: the user's profiles, model keys and skills, no order-service token.
real_cfg="${HOME}/.zumira"
demo_home="$work/home"
mkdir -p "$demo_home/.zumira"
if [ -f "$real_cfg/config.json" ]; then
  cp "$real_cfg/config.json" "$demo_home/.zumira/config.json"
fi
if [ -f "$real_cfg/.env" ]; then
  grep -v -E '^[[:space:]]*(export[[:space:]]+)?ZUMIRA_MCP_ORDER_TOKEN[[:space:]]*=' "$real_cfg/.env" \
    >"$demo_home/.zumira/.env" || true
fi
if [ -d "$real_cfg/skills" ]; then
  ln -s "$real_cfg/skills" "$demo_home/.zumira/skills"
fi

echo "demo: order sandbox at $url; changes made in this chat are not kept." >&2
status=0
HOME="$demo_home" ZUMIRA_ORDER_MCP_URL="$url" ZUMIRA_MCP_ORDER_TOKEN="$token" "$zumira" "$@" || status=$?
exit "$status"
