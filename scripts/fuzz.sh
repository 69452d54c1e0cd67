#!/usr/bin/env bash
# Long fuzz runs of the map reader and the glTF reader in the sanitizer build
# (build-asan/). Usage: scripts/fuzz.sh [COUNT] (inputs per reader, default
# 1000000). Prints inputs per second; a failure names the check and keeps the
# input in fuzz-out/<reader>-failure.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
COUNT="${1:-1000000}"
bash scripts/setup.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBERLY_SANITIZE=ON -DTAMBERLY_BENCH=OFF
cmake --build build-asan --target fuzz_readers
mkdir -p fuzz-out
# An input that makes a reader take gigabytes is a failure too, with its input kept.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:hard_rss_limit_mb=4096"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for reader in ${FUZZ_READERS:-map gltf}; do
  build-asan/tests/fuzz_readers "$reader" "$COUNT" --out fuzz-out --seed "${FUZZ_SEED:-$RANDOM}"
done
