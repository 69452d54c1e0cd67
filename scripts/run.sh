#!/usr/bin/env bash
# Builds everything, starts a local game server (making a first account when
# it has none) and then the studio. The server stops with the studio.
#   TAMBERLY_USER / TAMBERLY_PASSWORD choose the first account; without a
#   password one is made up and shown once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

SERVER=build/net/server/tamberly-server
DB="${XDG_DATA_HOME:-$HOME/.local/share}/Tamberly Server/server.sqlite"
mkdir -p "$(dirname "$DB")"
if ! "$SERVER" has-users --db "$DB"; then
  name="${TAMBERLY_USER:-builder}"
  password="${TAMBERLY_PASSWORD:-$(head -c 12 /dev/urandom | base64 | tr -d '/+=')}"
  printf '%s\n' "$password" | "$SERVER" add-user "$name" --creator --db "$DB"
  if [ -z "${TAMBERLY_PASSWORD:-}" ]; then
    echo "run: first account on the local server: user \"$name\", password \"$password\" (shown only now)"
  fi
fi
"$SERVER" --db "$DB" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the studio on a virtual display (xvfb-run)" >&2
  xvfb-run -a -s '-screen 0 1600x1000x24' build/host/tamberly-studio "$@"
else
  build/host/tamberly-studio "$@"
fi
