#!/usr/bin/env bash
# Whole-process runs of the command line on the big benchmark maps, side by
# side and interleaved: `tamberly normalize` against `cat` of the same file,
# and `tamberly render` at 16x16 against 1280x720. Prints medians and their
# ratios. Expects a build in build/ (scripts/build.sh); RUNS sets the count.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-9}"
tamberly=build/host/tamberly
export LIBGL_ALWAYS_SOFTWARE=1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/tamberly-xdg.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"
dir=$(mktemp -d /tmp/tamberly-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
build/bench/bench_maps "$dir"

# Microseconds one run of the command takes, its output thrown away (the
# clock is the shell's own, so no process but the command is started).
time_us() {
  local start=${EPOCHREALTIME/./} end
  "$@" > /dev/null 2>&1
  end=${EPOCHREALTIME/./}
  echo $(( end - start ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for map in dense brick_grid; do
  file="$dir/$map.json"
  : > "$dir/cat" ; : > "$dir/normalize" ; : > "$dir/small" ; : > "$dir/large"
  for _ in $(seq "$runs"); do
    time_us cat "$file" >> "$dir/cat"
    time_us "$tamberly" normalize "$file" >> "$dir/normalize"
    time_us "$tamberly" render "$file" -o "$dir/small.png" --size 16x16 >> "$dir/small"
    time_us "$tamberly" render "$file" -o "$dir/large.png" --size 1280x720 >> "$dir/large"
  done
  cat_ms=$(median < "$dir/cat"); normalize_ms=$(median < "$dir/normalize")
  small_ms=$(median < "$dir/small"); large_ms=$(median < "$dir/large")
  echo "$map ($(stat -c %s "$file") bytes, medians of $runs):"
  echo "  cat ${cat_ms} ms, tamberly normalize ${normalize_ms} ms: $(ratio "$normalize_ms" "$cat_ms")x"
  echo "  tamberly render 16x16 ${small_ms} ms, 1280x720 ${large_ms} ms: $(ratio "$large_ms" "$small_ms")x"
done
