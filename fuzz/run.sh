#!/usr/bin/env bash
# Fuzzes one target for a set time, in parallel, then adds to the committed
# corpus what it found that reaches new code.
#
#   fuzz/run.sh decoder|library|paths|picture|deflate [seconds] [processes]
#
# Crashes land in fuzz/findings/; once fixed, each goes to
# fuzz/regressions/<target>/ under a name that says what it broke.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-600}
jobs=${3:-4}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "fuzz_$target" make_fuzz_seeds >/dev/null
fuzzer=$PWD/build/fuzz/fuzz/fuzz_$target
corpus=$PWD/fuzz/corpus/$target
work=$PWD/build/fuzz/work/$target
mkdir -p "$corpus" "$work" fuzz/findings
if [ -z "$(ls -A "$corpus")" ]; then
  build/fuzz/fuzz/make_fuzz_seeds fuzz/corpus/decoder fuzz/corpus/library
fi
log=$PWD/build/fuzz/$target.log
options=()
# Library inputs may grow well past the reader's 64 KiB buffer: a library
# of 200 graphics at every resolution takes some 400 KiB.
if [ "$target" = library ]; then
  options+=(-max_len=524288)
fi
"$fuzzer" -fork="$jobs" -max_total_time="$seconds" -artifact_prefix=fuzz/findings/ \
  -print_final_stats=1 ${options[@]+"${options[@]}"} "$work" "$corpus" 2>&1 | tee "$log" | grep -E '^#[0-9]+|INFO: fuzzed|crash|ERROR' || true
# What the run found is added to the committed corpus, each input only
# where it reaches code that the corpus does not; nothing in the corpus is
# removed or replaced, since the replay tests read every input in it.
before=$(ls "$corpus" | wc -l)
"$fuzzer" -merge=1 "$corpus" "$work" >/dev/null 2>&1
echo "added: $(( $(ls "$corpus" | wc -l) - before )) inputs"
echo "corpus: $(ls "$corpus" | wc -l) inputs in fuzz/corpus/$target"
echo "findings: $(ls fuzz/findings | wc -l) files in fuzz/findings"
