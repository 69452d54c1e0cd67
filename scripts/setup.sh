#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are skipped, and nothing is downloaded
# from anywhere but the system's own Debian package sources.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-websockets-dev qt6-svg-dev libqt6opengl6-dev libqt6sql6-sqlite
  libgl-dev libegl-dev libepoxy-dev libglm-dev
  nlohmann-json3-dev libtinygltf-dev libstb-dev libfast-float-dev libdragonbox-dev
  libsodium-dev libzip-dev zipcmp zipmerge ziptool
  libbrotli-dev brotli libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libegl-mesa0 mesa-utils imagemagick minisign openbox x11-utils xdotool wmctrl
  fonts-dejavu-core
  emscripten nodejs chromium
  desktop-file-utils xdg-utils shared-mime-info libfile-mimeinfo-perl dpkg-dev openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
