#!/usr/bin/env bash
# Builds everything and starts the studio.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the studio on a virtual display (xvfb-run)" >&2
  exec xvfb-run -a -s '-screen 0 1600x1000x24' build/host/tamberly-studio "$@"
fi
exec build/host/tamberly-studio "$@"
