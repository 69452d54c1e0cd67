#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
# The browser build of the engine and its tests, when emscripten is here
# (scripts/setup.sh installs it). Its compiler's helpers need node's
# packages.
if command -v emcmake > /dev/null; then
  export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
  emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBERLY_NATIVE_BUILD="$PWD/build" > /dev/null
  cmake --build build-web
fi
