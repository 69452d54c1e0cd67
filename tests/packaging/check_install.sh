#!/usr/bin/env bash
# Installs the build into a scratch root (DESTDIR), checks the layout, the
# desktop entry, that the game file type is known for a .tamberly file in
# that root, and that the installed command line runs.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr > /dev/null
for f in usr/bin/tamberly-studio usr/bin/tamberly usr/bin/tamberly-play usr/bin/tamberly-server \
         usr/share/applications/com.tamberly.studio.desktop \
         usr/share/mime/packages/com.tamberly.studio.xml \
         usr/share/icons/hicolor/32x32/apps/com.tamberly.studio.png \
         usr/share/icons/hicolor/128x128/apps/com.tamberly.studio.png \
         usr/share/icons/hicolor/256x256/apps/com.tamberly.studio.png \
         usr/share/icons/hicolor/256x256/mimetypes/application-x-tamberly-game.png; do
  [ -e "$root/$f" ] || { echo "missing: $f"; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/com.tamberly.studio.desktop"
version="$("$root/usr/bin/tamberly" --version)"
[ "$version" = "tamberly (Tamberly Studio) 0.1.2" ] || { echo "tamberly --version said: $version"; exit 1; }
# The file type in the scratch root only.
update-mime-database "$root/usr/share/mime" > /dev/null 2>&1
echo '{"format":"tamberly-game","version":2,"name":"x","map":{}}' > "$root/castle.tamberly"
type="$(XDG_DATA_HOME="$root/usr/share" XDG_DATA_DIRS="$root/usr/share" XDG_UTILS_DEBUG_LEVEL=0 \
        xdg-mime query filetype "$root/castle.tamberly")"
[ "$type" = "application/x-tamberly-game" ] || { echo "xdg-mime said: $type"; exit 1; }
echo "install layout, desktop entry, file type and tamberly --version: fine"
