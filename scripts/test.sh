#!/usr/bin/env bash
# Builds everything and runs every test. GL and window tests run inside one
# virtual X display on Mesa's software renderer. The display must not reset
# when its last client leaves: a program connecting during that reset is
# refused ("could not connect to display"), which two tests running side by
# side, each starting and ending windows, hit now and then. Arguments go to
# ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/tamberly-xdg.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"
export LIBGL_ALWAYS_SOFTWARE=1
(cd build && xvfb-run -a -s '-screen 0 1600x1000x24 -noreset' ctest --output-on-failure -j2 "$@")
# The engine's tests again in the browser build, under node.
if [ -d build-web ]; then
  (cd build-web && ctest --output-on-failure -j2 "$@")
fi
