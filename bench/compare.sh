#!/usr/bin/env bash
# Compares cardlux programs with each other on a busy machine: each
# against the fully static floor, all in the same rounds (bench_timer
# turns their order every round), pinned to one core, for the four kinds
# of content at H. Where other work shares the machine, the times of
# separate runs cannot be compared; ratios to a floor measured in the
# same rounds can, and so can two programs measured side by side.
#
#   bench/compare.sh [-c core] [-r rounds] <cardlux>...   (default core 0, 41 rounds)
#
# For example, the committed program against one built before a change:
#   cp build/static/cardlux /tmp/cardlux-before   (then change, rebuild)
#   bench/compare.sh -c 13 /tmp/cardlux-before build/static/cardlux
set -euo pipefail
core=0
rounds=41
while getopts c:r: option; do
  case $option in
  c) core=$OPTARG ;;
  r) rounds=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: bench/compare.sh [-c core] [-r rounds] <cardlux>..." >&2; exit 2; }
programs=()
for p in "$@"; do programs+=("$(realpath "$p")"); done
cd "$(dirname "$0")/.."
cmake --preset static >/dev/null
cmake --build --preset static --target bench_floor >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target make_bench_library bench_timer >/dev/null
timer=$PWD/build/release/bench/bench_timer
floor=$PWD/build/static/bench/bench_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/bench/make_bench_library "$work"
mkdir "$work/scratch"
img_size=$((16 + 208 * 46))
echo "core $core, $rounds rounds; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for lib in DRAWING STRUCTURED SHORTRUNS LITERALS; do
  commands=(:floor "$floor" "$work/$lib.png" 200 $img_size)
  i=0
  for p in "${programs[@]}"; do
    i=$((i + 1))
    commands+=(":$i/floor" "$p" "$work/$lib" H)
  done
  taskset -c "$core" "$timer" "$rounds" "$work/scratch" "${commands[@]}" |
    awk -v lib="$lib" '
      /^floor:/ { printf "%-10s floor %s ms\n", lib, $4 }
      /wall median/ && !/^floor:/ { which = $1 }
      /wall ratio:/ { v = $4 " (" $6 " to " $8 ")"; gsub(/[,;]/, "", v); printf "%-10s %s %s\n", lib, which, v }'
done
i=0
for p in "${programs[@]}"; do
  i=$((i + 1))
  echo "$i: $p"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
