#!/usr/bin/env bash
# The cardtools benchmark. Builds the release programs, makes a collection
# of 200-graphic libraries (bench/make_collection.cpp: line drawings and
# structured content alternating) and exports it to PNG at H, true shape:
#
# - cardtools -j 1 on 20 libraries, square (the pipeline's pictures) and
#   true shape (six times the pixels), against
#   - the pipeline a user runs today: cardlux, then gemtopnm | pnmtopng per
#     file (netpbm), one library after the other;
#   - the floor (bench_png_floor): the same zlib compression of the same
#     rows, made beforehand, plus one create, write and close per file;
# - cardtools -j 8 against -j 1 on 60 libraries;
# - peak memory (VmHWM) of cardtools -j 1 and -j 8 on 20 and on 60 libraries.
# Each time is the median of `rounds` runs (the pipeline: of one run),
# each into a fresh empty folder.
#
#   bench/cardtools_bench.sh [rounds]     (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
cmake --preset release >/dev/null
cmake --build build/release -j6 --target cardtools cardlux make_bench_collection bench_png_floor bench_memory >/dev/null
rel=$PWD/build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c20" "$work/c60"
"$rel/bench/make_bench_collection" "$work/c20" 20
"$rel/bench/make_bench_collection" "$work/c60" 60

now() { date +%s.%N; }
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# The median wall time of a command run in a fresh folder ($out).
time_runs() {
  local n=$1; shift
  for _ in $(seq "$n"); do
    rm -rf "$work/out"; mkdir "$work/out"
    local t0; t0=$(now)
    "$@" >/dev/null
    local t1; t1=$(now)
    echo "$t1 - $t0" | bc -l
  done | median
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"

pipeline() {
  for lib in "$work"/c20/*.png; do
    base=$(basename "$lib" .png)
    mkdir "$work/out/$base"
    (cd "$work/out/$base" && "$rel/cardlux" "$work/c20/$base" H >/dev/null &&
      for img in *.img; do gemtopnm "$img" | pnmtopng > "${img%.img}.png" 2>/dev/null; rm "$img"; done)
  done
}
pipe=$(time_runs 1 pipeline)
# The sizes: cardtools' PNGs against pnmtopng's of the same pictures.
rm -rf "$work/out"; mkdir "$work/out"; pipeline
pipe_bytes=$(du -sb --apparent-size "$work/out" | cut -f1)
rm -rf "$work/ours"; "$rel/cardtools/cardtools" export -q -j 1 --shape square -o "$work/ours" "$work/c20"
ours_bytes=$(du -sb --apparent-size "$work/ours" | cut -f1)

echo "== 20 libraries x 200 graphics at H to PNG, median of $rounds"
printf 'cardlux + gemtopnm|pnmtopng (352 x 208)  %8.3f s\n' "$pipe"
for shape in square true; do
  j1=$(time_runs "$rounds" "$rel/cardtools/cardtools" export -q -j 1 --shape $shape -o "$work/out" "$work/c20")
  floor=$(for _ in $(seq "$rounds"); do
            rm -rf "$work/out"; mkdir "$work/out"
            "$rel/bench/bench_png_floor" $shape "$work/out" "$work"/c20/*.png
          done | median)
  printf 'shape %-6s cardtools -j 1 %7.3f s, floor %7.3f s: cardtools / floor %.2f, pipeline / cardtools %.1f\n' \
    $shape "$j1" "$floor" "$(echo "$j1 / $floor" | bc -l)" "$(echo "$pipe / $j1" | bc -l)"
done
printf 'bytes, square shape: cardtools %d, pnmtopng %d (pHYs: 21 bytes a file)\n' "$ours_bytes" "$pipe_bytes"

a=$(time_runs "$rounds" "$rel/cardtools/cardtools" export -q -j 1 -o "$work/out" "$work/c60")
b=$(time_runs "$rounds" "$rel/cardtools/cardtools" export -q -j 8 -o "$work/out" "$work/c60")
echo "== 60 libraries: -j 1 $a s, -j 8 $b s, speed-up $(echo "$a / $b" | bc -l | cut -c1-5)"

echo "== peak memory (VmHWM, KiB)"
for c in c20 c60; do
  for j in 1 8; do
    rm -rf "$work/out"; mkdir "$work/out"
    echo "$c -j $j: $("$rel/bench/bench_memory" "$rel/cardtools/cardtools" export -q -j $j -o "$work/out" "$work/$c" | cut -d' ' -f1-2)"
  done
done
