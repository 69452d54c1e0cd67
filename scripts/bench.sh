#!/usr/bin/env bash
# Builds everything and runs every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
for b in build/bench/*_bench; do
  echo "== $b"
  "$b" "$@"
done
echo "== build/bench/server_load"
build/bench/server_load build/net/server/tamberly-server
echo "== build/bench/session_load"
build/bench/session_load build/net/server/tamberly-server
echo "== build/bench/server_attacks"
build/bench/server_attacks build/net/server/tamberly-server tests/net/fixtures/test-server.crt tests/net/fixtures/test-server.key
