#!/usr/bin/env bash
# Takes a screenshot of a program on a virtual display with a window manager
# (so windows get title bars and can be maximized).
# usage: scripts/screenshot.sh OUT.png [--wait SECONDS] -- COMMAND [ARGS...]
set -euo pipefail
out=$1; shift
wait=4
if [ "${1:-}" = "--wait" ]; then wait=$2; shift 2; fi
[ "${1:-}" = "--" ] && shift
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/tamberly-xdg.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"
inner=$(mktemp /tmp/tamberly-shot.XXXXXX.sh)
cat > "$inner" <<INNER
openbox >/dev/null 2>&1 &
sleep 1
"\$@" &
pid=\$!
sleep $wait
import -window root "$out"
kill \$pid 2>/dev/null || true
wait \$pid 2>/dev/null || true
INNER
xvfb-run -a -s '-screen 0 1600x1000x24 -noreset' bash "$inner" "$@"
rm -f "$inner"
echo "screenshot: $out"
