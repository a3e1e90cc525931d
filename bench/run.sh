#!/usr/bin/env bash
# The whole-run benchmark: cardlux at H on two 200-graphic libraries
# (DRAWING, mostly blank like real line drawings; WORST, one-byte literal
# runs), against the I/O floor (bench_floor: read the data file once, then
# per graphic a probe, an exclusive create, one write and a close).
#
# Prints, per library: the median wall-time ratio cardlux/floor over
# alternating pairs of runs, each in a fresh empty directory, with its
# spread; the system calls per graphic (strace -c -f); and the peak RSS
# beside that of an empty C++ program.
#
#   bench/run.sh [pairs]        (default 31)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-31}
cmake --preset release >/dev/null
cmake --build --preset release --target cardlux make_bench_library bench_floor bench_empty >/dev/null
build=$PWD/build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_library" "$work"
graphics=200
img_size=$((16 + 208 * 46))

now_us() { echo $(( $(date +%s%N) / 1000 )); }

# Runs "$@" in a fresh empty directory and prints its wall time in us.
timed() {
  rm -rf "$work/run" && mkdir "$work/run"
  local start end
  start=$(now_us)
  (cd "$work/run" && "$@" >/dev/null)
  end=$(now_us)
  echo $((end - start))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
quartile() { sort -g | awk -v q="$1" '{ v[NR] = $1 } END { i = int((NR - 1) * q) + 1; print v[i] }'; }

echo "machine: $(nproc) cores, $(date -u +%Y-%m-%d)"
for lib in DRAWING WORST; do
  data="$work/$lib.png"
  echo "== $lib: $(stat -c %s "$data") bytes of data file"
  : >"$work/ratios"
  : >"$work/lux"
  : >"$work/floor"
  for i in $(seq "$pairs"); do
    a=$(timed "$build/cardlux" "$work/$lib" H)
    b=$(timed "$build/bench/bench_floor" "$data" "$graphics" "$img_size")
    echo "$a" >>"$work/lux"
    echo "$b" >>"$work/floor"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/ratios"
  done
  echo "wall time: cardlux median $(median <"$work/lux") us, floor median $(median <"$work/floor") us over $pairs pairs"
  echo "ratio cardlux/floor: median $(median <"$work/ratios"), quartiles $(quartile 0.25 <"$work/ratios") to $(quartile 0.75 <"$work/ratios"), range $(quartile 0 <"$work/ratios") to $(quartile 1 <"$work/ratios")"

  rm -rf "$work/run" && mkdir "$work/run"
  (cd "$work/run" && strace -c -f -U calls,name -o "$work/strace.txt" "$build/cardlux" "$work/$lib" H >/dev/null)
  calls=$(awk '$2 == "total" { print $1 }' "$work/strace.txt")
  echo "system calls: $calls, $(awk -v c="$calls" -v g=$graphics 'BEGIN { printf "%.2f", c / g }') per graphic (start-up included):" \
    "$(awk '$1 ~ /^[0-9]+$/ && $2 != "total" { printf "%s %s, ", $2, $1 }' "$work/strace.txt" | sed 's/, $//')"

  rm -rf "$work/run" && mkdir "$work/run"
  rss=$(cd "$work/run" && /usr/bin/time -f %M "$build/cardlux" "$work/$lib" H 2>&1 >/dev/null | tail -n 1)
  empty=$(/usr/bin/time -f %M "$build/bench/bench_empty" 2>&1 | tail -n 1)
  echo "peak RSS: cardlux $rss KiB, empty C++ program $empty KiB ($(awk -v a="$rss" -v b="$empty" 'BEGIN { printf "%+.1f%%", (a - b) * 100 / b }'))"
done
