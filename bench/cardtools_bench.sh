#!/usr/bin/env bash
# The cardtools benchmark. Builds the release programs, makes collections
# of 200-graphic libraries (bench/make_collection.cpp), one per kind of
# content (line drawings, structured content, short runs, one-byte
# literals) and one of drawings and structured content alternating, and
# exports each to PNG at H:
#
# - cardtools export -j 1, true shape and square, against the pipeline a
#   user runs today (bench/pipeline.sh: cardlux, then gemtopnm | pnmtopng
#   per file, no rm), by bench_timer: interleaved rounds whose order turns
#   every round, each run in a fresh empty folder made and removed outside
#   the timed span; the median and quartiles of the per-round ratio
#   pipeline / cardtools (the speed-up), wall time;
# - the bytes of cardtools' PNG files against pnmtopng's of the same
#   pictures (the same shape, the same pHYs), in all and the largest
#   per-file ratio;
# - cardtools -j 8 against -j 1 on the mixed collection, wall and CPU;
# - peak memory (VmHWM) of cardtools -j 1 and -j 8.
# The load average is printed at the start and the end of each part.
#
#   bench/cardtools_bench.sh [rounds] [libraries per kind] [taskset CPU list]
#                            (default 5 rounds, 4 libraries, no taskset)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
libraries=${2:-4}
cpus=${3:-}
cmake --preset release >/dev/null
cmake --build build/release -j6 --target cardtools cardlux make_bench_collection bench_timer bench_memory >/dev/null
rel=$PWD/build/release
timer=$rel/bench/bench_timer
ct=$rel/cardtools/cardtools
pipeline=$PWD/bench/pipeline.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
kinds="drawing structured shortruns literals mixed"
for kind in $kinds; do
  mkdir "$work/$kind"
  "$rel/bench/make_bench_collection" "$work/$kind" "$libraries" $kind
done
mkdir "$work/scratch"
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u +%Y-%m-%dT%H:%MZ)," \
  "$libraries libraries of 200 graphics per kind, $rounds rounds${cpus:+, pinned to CPUs $cpus}"

echo "== time: pipeline / cardtools export -j 1 at H, median of the per-round ratio (quartiles)"
for kind in $kinds; do
  before=$(load)
  "${pin[@]}" "$timer" "$rounds" "$work/scratch" \
    :pipeline /bin/sh "$pipeline" "$rel/cardlux" "$work/$kind" \
    :true/pipeline "$ct" export -q -j 1 --shape true -o out "$work/$kind" \
    :square/pipeline "$ct" export -q -j 1 --shape square -o out "$work/$kind" >"$work/time-$kind.txt"
  awk -v kind="$kind" -v before="$before" -v after="$(load)" '
    /^pipeline:/ { pipe = $4 }
    /^true:/ { which = "true" } /^square:/ { which = "square" }
    /wall ratio:/ && which != "" { m[which] = $4; q1[which] = $6; q3[which] = $8; t[which] = w[which]; which = "" }
    /wall median/ { split($0, a, " "); w[substr(a[1], 1, length(a[1]) - 1)] = a[4] }
    END {
      gsub(/[,;]/, "", m["true"]); gsub(/[,;]/, "", q1["true"]); gsub(/[,;]/, "", q3["true"])
      gsub(/[,;]/, "", m["square"]); gsub(/[,;]/, "", q1["square"]); gsub(/[,;]/, "", q3["square"])
      printf "%-10s pipeline %8.0f ms; true shape %6.0f ms, speed-up %.1f (%.1f to %.1f); square %6.0f ms, speed-up %.1f (%.1f to %.1f); load %s -> %s\n",
        kind, pipe, w["true"], 1 / m["true"], 1 / q3["true"], 1 / q1["true"], w["square"], 1 / m["square"], 1 / q3["square"], 1 / q1["square"], before, after
    }' "$work/time-$kind.txt"
done

echo "== bytes: cardtools' PNG files against pnmtopng's of the same pictures"
for kind in $kinds; do
  for shape in true square; do
    rm -rf "$work/png" "$work/pbm"
    "$ct" export -q -j 4 --shape $shape -o "$work/png" "$work/$kind"
    "$ct" export -q -j 4 -f pbm --shape $shape -o "$work/pbm" "$work/$kind"
    if [ $shape = true ]; then size="32787 34091 1"; else size="16393 11364 1"; fi
    (cd "$work/pbm" && find . -name '*.pbm' | sort) | while read -r f; do
      ours=$(stat -c %s "$work/png/${f%.pbm}.png")
      theirs=$(pnmtopng -size "$size" <"$work/pbm/$f" 2>/dev/null | wc -c)
      echo "$ours $theirs"
    done | awk -v kind="$kind" -v shape="$shape" '
      { o += $1; t += $2; r = $1 / $2; if (r > worst) worst = r }
      END { printf "%-10s %-6s cardtools %d, pnmtopng %d: %.3f, largest per file %.3f\n", kind, shape, o, t, o / t, worst }'
  done
done

echo "== -j 8 against -j 1, mixed collection, true shape (load at the start: $(load))"
"${pin[@]}" "$timer" "$rounds" "$work/scratch" \
  :j1 "$ct" export -q -j 1 -o out "$work/mixed" \
  :j8/j1 "$ct" export -q -j 8 -o out "$work/mixed" | grep -E 'median|ratio'

echo "== peak memory (VmHWM, KiB), mixed collection"
for j in 1 8; do
  rm -rf "$work/out"
  echo "-j $j: $("$rel/bench/bench_memory" "$ct" export -q -j $j -o "$work/out" "$work/mixed" | cut -d' ' -f1-2)"
done
echo "load average at the end: $(load)"
