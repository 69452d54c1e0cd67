#!/usr/bin/env bash
# Builds the three programs, starts a local game server (making a first
# account when it has none) and, once that server is listening, the studio.
# The server stops with the studio.
#   TAMBERLY_USER / TAMBERLY_PASSWORD choose the first account; without a
#   password one is made up and shown once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target tamberly-studio tamberly tamberly-server

SERVER=build/net/server/tamberly-server
DB="${XDG_DATA_HOME:-$HOME/.local/share}/Tamberly Server/server.sqlite"
mkdir -p "$(dirname "$DB")"
account_line=""
if ! "$SERVER" has-users --db "$DB"; then
  name="${TAMBERLY_USER:-builder}"
  password="${TAMBERLY_PASSWORD:-$(head -c 12 /dev/urandom | base64 | tr -d '/+=')}"
  printf '%s\n' "$password" | "$SERVER" add-user "$name" --creator --db "$DB"
  if [ -z "${TAMBERLY_PASSWORD:-}" ]; then
    account_line="run: first account on the local server: user \"$name\", password \"$password\" (shown only now)"
  fi
fi

# The studio sends logins (passwords included) to whatever answers on port
# 3000, so it starts only once our own server says it is listening there.
server_log="$(mktemp /tmp/tamberly-server.XXXXXX)"
# The website plays games in the page when the browser build is there.
site=()
if [ -f build-web/web/viewer_app.wasm ]; then site=(--site build-web/web); fi
"$SERVER" --db "$DB" "${site[@]}" 2>"$server_log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; rm -f "$server_log"' EXIT
for _ in $(seq 100); do
  if grep -q "listening on" "$server_log"; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! grep -q "listening on" "$server_log" || ! kill -0 "$server_pid" 2>/dev/null; then
  cat "$server_log" >&2
  echo "run: the local game server did not start, so the studio is not started either." >&2
  echo "run: if another program holds port 3000, stop it and run again." >&2
  exit 1
fi
cat "$server_log"
[ -n "$account_line" ] && echo "$account_line"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the studio on a virtual display (xvfb-run)" >&2
  xvfb-run -a -s '-screen 0 1600x1000x24 -noreset' build/host/tamberly-studio "$@"
else
  build/host/tamberly-studio "$@"
fi
