#!/usr/bin/env bash
# pack's benchmark. Builds the release programs, then:
# - the stream encoder against a greedy one on 200 graphics at M and H
#   (bench_stream_encoder);
# - cardtools pack -j 1 of the 200 PNGs that export -r h writes of a
#   200-graphic library, against the floor: the same pictures read and
#   decoded by stb_image alone, and two files of the library's sizes
#   written (bench_pack_floor), in alternating rounds (bench_timer).
#
#   bench/pack_bench.sh [rounds]     (default 11)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
cmake --preset release >/dev/null
cmake --build build/release -j4 --target cardtools make_bench_library bench_stream_encoder bench_pack_floor \
  bench_timer >/dev/null
rel=$PWD/build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"
"$rel/bench/bench_stream_encoder" "$rounds"

mkdir "$work/libs"
"$rel/bench/make_bench_library" "$work/libs" >/dev/null
"$rel/cardtools/cardtools" export -q -r h -o "$work/pics" "$work/libs/STRUCTURED"
pics=("$work"/pics/STRUCTURED/*.png)
mkdir "$work/once"
(cd "$work/once" && "$rel/cardtools/cardtools" pack -q -o P "${pics[@]}")
data=$(stat -c %s "$work/once/P.png")
names=$(stat -c %s "$work/once/P.pnm")
mkdir "$work/scratch"
echo "== pack of ${#pics[@]} exported PNGs (H, true shape) at L, M and H"
"$rel/bench/bench_timer" "$rounds" "$work/scratch" \
  :floor "$rel/bench/bench_pack_floor" "$data" "$names" P "${pics[@]}" \
  :pack/floor "$rel/cardtools/cardtools" pack -q -o P "${pics[@]}"
