#!/usr/bin/env bash
# The whole-run benchmark. Builds the release programs (C++ runtime linked
# in, glibc dynamic, as the Debian package has them) and the fully static
# ones (the static preset), makes 200-graphic libraries of four kinds of
# content (bench/make_library.cpp), and measures cardlux at H on each:
#
# - time, by bench_timer: cardlux against bench_floor (read the data file
#   once; per graphic one exclusive create, one write, one close), each
#   build against a floor linked the same way, in rounds whose order turns
#   every round, each run in a fresh empty directory, timed by fork and
#   wait4: the median and quartiles of the per-round ratio, wall and CPU;
# - start-up: cardlux on a library of no graphics against an empty program
#   linked the same way;
# - growth: cardlux on 0 to 200 graphics, and into a directory that
#   already holds 20,000 files;
# - system calls per graphic, start-up included (strace -c -f);
# - memory at exit (bench_memory: VmHWM and RssAnon from /proc/PID/status
#   at the ptrace exit event), beside an empty program and a program that
#   holds only the buffers a conversion needs, linked the same way.
#
#   bench/run.sh [rounds]        (default 101)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-101}
for preset in release static; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target cardlux bench_floor bench_empty bench_buffers >/dev/null
done
cmake --build --preset release --target make_bench_library bench_timer bench_memory >/dev/null
rel=$PWD/build/release
sta=$PWD/build/static
timer=$rel/bench/bench_timer
memory=$rel/bench/bench_memory
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$rel/bench/make_bench_library" "$work"
mkdir "$work/scratch"
graphics=200
img_size=$((16 + 208 * 46))
contents="DRAWING STRUCTURED SHORTRUNS LITERALS"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), Linux $(uname -r)," \
  "scratch directory on $(df -T "$work" | awk 'NR == 2 { print $2 }'), $(date -u +%Y-%m-%d), $rounds rounds"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

for lib in $contents; do
  echo "== $lib at H, $graphics graphics, data file $(stat -c %s "$work/$lib.png") bytes"
  "$timer" "$rounds" "$work/scratch" \
    :floor "$rel/bench/bench_floor" "$work/$lib.png" $graphics $img_size \
    :cardlux/floor "$rel/cardlux" "$work/$lib" H \
    :floor-static "$sta/bench/bench_floor" "$work/$lib.png" $graphics $img_size \
    :cardlux-static/floor-static "$sta/cardlux" "$work/$lib" H | tee "$work/time-$lib.txt"
done

echo "== start-up: cardlux on a library of no graphics, against an empty program linked the same way"
"$timer" "$rounds" "$work/scratch" \
  :empty "$rel/bench/bench_empty" \
  :cardlux/empty "$rel/cardlux" "$work/EMPTY" H \
  :empty-static "$sta/bench/bench_empty" \
  :cardlux-static/empty-static "$sta/cardlux" "$work/EMPTY" H

echo "== growth: STRUCTURED content, release build, by the number of graphics"
"$timer" $(( (rounds + 1) / 2 )) "$work/scratch" \
  :0 "$rel/cardlux" "$work/EMPTY" H \
  :1 "$rel/cardlux" "$work/STRUCTURED1" H \
  :10 "$rel/cardlux" "$work/STRUCTURED10" H \
  :50 "$rel/cardlux" "$work/STRUCTURED50" H \
  :100 "$rel/cardlux" "$work/STRUCTURED100" H \
  :200 "$rel/cardlux" "$work/STRUCTURED" H
echo "== growth: the same 200 graphics into an empty directory and into one that already holds 20,000 files"
"$timer" $(( (rounds + 1) / 4 )) "$work/scratch" \
  :empty-directory "$rel/cardlux" "$work/STRUCTURED" H \
  :full-directory+20000 "$rel/cardlux" "$work/STRUCTURED" H \
  :floor-empty-directory "$rel/bench/bench_floor" "$work/STRUCTURED.png" $graphics $img_size \
  :floor-full-directory/floor-empty-directory+20000 "$rel/bench/bench_floor" "$work/STRUCTURED.png" $graphics $img_size

echo "== system calls per graphic, start-up included (strace -c -f)"
for build in release static; do
  dir=$rel
  [ $build = static ] && dir=$sta
  for lib in $contents EMPTY; do
    rm -rf "$work/run" && mkdir "$work/run"
    (cd "$work/run" && strace -c -f -U calls,name -o "$work/strace.txt" "$dir/cardlux" "$work/$lib" H >/dev/null)
    calls=$(awk '$2 == "total" { print $1 }' "$work/strace.txt")
    echo "$build $lib: $calls calls, $(awk -v c="$calls" -v g=$graphics 'BEGIN { printf "%.3f", c / g }') per graphic:" \
      "$(awk '$1 ~ /^[0-9]+$/ && $2 != "total" { printf "%s %s, ", $2, $1 }' "$work/strace.txt" | sed 's/, $//')"
  done
done

echo "== memory at exit (KiB)"
for build in release static; do
  dir=$rel
  [ $build = static ] && dir=$sta
  echo "$build empty program: $("$memory" "$dir/bench/bench_empty")"
  echo "$build buffers only: $("$memory" "$dir/bench/bench_buffers")"
  for lib in $contents; do
    rm -rf "$work/run" && mkdir "$work/run"
    echo "$build cardlux $lib: $(cd "$work/run" && "$memory" "$dir/cardlux" "$work/$lib" H)"
  done
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== summary: cardlux/floor, wall time, median (quartiles); the floor's median wall time"
for lib in $contents; do
  awk -v lib="$lib" '
    /^floor:/ { floor = $4 }
    /^floor-static:/ { floor_static = $4 }
    /^cardlux:/ { which = "release" }
    /^cardlux-static:/ { which = "static" }
    /wall ratio:/ && which != "" { v = $4 " (" $6 " to " $8 ")"; gsub(/[,;]/, "", v); r[which] = v; which = "" }
    END { printf "%-10s release %s, floor %s ms; static %s, floor %s ms\n", lib, r["release"], floor, r["static"], floor_static }
  ' "$work/time-$lib.txt"
done
