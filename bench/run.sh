#!/usr/bin/env bash
# Converts a 200-graphic library at high resolution and prints the system
# calls per graphic and the wall time. Builds the release preset first.
#
#   bench/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
cmake --preset release >/dev/null
cmake --build --preset release --target cardlux make_bench_library >/dev/null
build=$PWD/build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_library" "$work"
graphics=200

mkdir "$work/strace"
(cd "$work/strace" && strace -c -f -U calls,name -o "$work/strace.txt" "$build/cardlux" "$work/BENCH" H >/dev/null)
calls=$(awk '$2 == "total" { print $1 }' "$work/strace.txt")
echo "system calls: $calls in all, $(awk -v c="$calls" -v g=$graphics 'BEGIN { printf "%.2f", c / g }') per graphic (process start-up included)"
echo "by call:"
awk '$1 ~ /^[0-9]+$/ && $2 != "total" { print "  " $2 ": " $1 }' "$work/strace.txt" | head -8

best=""
for i in $(seq "$runs"); do
  rm -rf "$work/run" && mkdir "$work/run"
  start=$(date +%s%N)
  (cd "$work/run" && "$build/cardlux" "$work/BENCH" H >/dev/null)
  end=$(date +%s%N)
  t=$(( (end - start) / 1000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
echo "wall time: best of $runs runs ${best} us for $graphics graphics on $(nproc) cores"
