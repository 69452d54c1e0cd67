#!/usr/bin/env bash
# Builds everything and runs every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The studio's benchmarks open windows: every benchmark runs on a virtual
# display with the software renderer, as the tests do.
export LIBGL_ALWAYS_SOFTWARE=1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/tamberly-xdg.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"
for b in build/bench/*_bench; do
  echo "== $b"
  xvfb-run -a -s '-screen 0 1600x1000x24 -noreset' "$b" "$@"
done
echo "== scripts/whole_process_bench.sh"
bash scripts/whole_process_bench.sh
echo "== build/bench/server_load"
build/bench/server_load build/net/server/tamberly-server
echo "== build/bench/session_load"
build/bench/session_load build/net/server/tamberly-server
echo "== build/bench/server_attacks"
build/bench/server_attacks build/net/server/tamberly-server tests/net/fixtures/test-server.crt tests/net/fixtures/test-server.key
if [ -d build-web/web ]; then
  echo "== build/bench/page_load"
  build/bench/page_load build/net/server/tamberly-server build-web/web maps/demo.json
fi
