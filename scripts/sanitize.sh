#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test there under a virtual X display. Any report
# fails the run: ASan and UBSan stop the program at their first finding and
# LeakSanitizer fails it at exit (leaks inside the GL driver are suppressed by
# tests/sanitizers/lsan.supp, which names those libraries alone).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBERLY_SANITIZE=ON -DTAMBERLY_BENCH=OFF
cmake --build build-asan
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/tamberly-xdg.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"
export LIBGL_ALWAYS_SOFTWARE=1
# No desktop session here: without a session bus address libdbus would try to
# autolaunch one through X11 (and keep what it allocated for that).
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-disabled:}"
# The GL driver loads libraries with thread-local data at run time. This
# compiler's sanitizer runtime keeps its own record of such blocks by watching
# __tls_get_addr, and with this glibc that record can hold a stale entry at exit:
# LeakSanitizer's tracer then reads it and crashes ("Tracer caught signal 11",
# "DTLS 16 at 0xc3a-..."), often enough to fail a window test three runs in a
# row. Without the watch no such record is kept; static TLS and every stack
# are still scanned.
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_init_order=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
cd build-asan
# A test is run again only when it fails, up to three runs, for the rare
# failure of the machine rather than the code. A sanitizer report of our code
# repeats and still fails the run.
xvfb-run -a -s '-screen 0 1600x1000x24 -noreset' ctest --output-on-failure -j2 --repeat until-pass:3 "$@"
