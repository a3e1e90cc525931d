#!/usr/bin/env bash
# Mutation measurement: breaks the code in small ways, one break at a
# time, rebuilds and runs the test suite, and reports for each break
# whether a test caught it.
#
#   tools/mutate.sh [name pattern] [list file]
#
# The pattern (an extended regular expression) picks the breaks by name.
#
# The breaks are in tools/mutations.txt (see there for the format). Each is
# applied to a copy of the source tree under build/mutate (your worktree is
# never touched), built with the dev preset and run with ctest: the whole
# suite, or for a break that names its tests only those (to show that
# they alone catch it).
# A break whose text no longer matches exactly once fails loudly: update the
# list when the code changes. The summary goes to build/mutate/report.txt,
# and the failing tests of each break to build/mutate/logs/.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
filter=${1:-}
list=${2:-$root/tools/mutations.txt}
jobs=${MUTATE_JOBS:-6}
# The first failing test is enough to call a break caught; MUTATE_ALL=1
# runs the whole suite for each break, to list every test that catches it.
stop=--stop-on-failure
[ "${MUTATE_ALL:-}" = 1 ] && stop=
work=$root/build/mutate
src=$work/src
mkdir -p "$work/logs"
rm -rf "$src"
mkdir -p "$src"
git ls-files -co --exclude-standard -z | tar -C "$root" --null -T - -cf - | tar -C "$src" -xf -
# MUTATE_FAST=1 leaves out the browser page's and the Windows programs'
# sub-builds and their tests (each break then builds in seconds); the
# breaks are in the shared code, which the other tests run natively.
configure_args=()
[ "${MUTATE_FAST:-}" = 1 ] && configure_args=(-DCARD_WEB=OFF -DCARD_WINDOWS=OFF)
(cd "$src" && cmake --preset dev ${configure_args[@]+"${configure_args[@]}"} >"$work/configure.log" 2>&1) || { echo "configure failed: $work/configure.log"; exit 2; }
build() { (cd "$src" && cmake --build --preset dev -j"$jobs" >"$1" 2>&1); }
build "$work/build.log" || { echo "the unbroken tree does not build: $work/build.log"; exit 2; }
exclude='install_check|debian_package|portable_tarball|windows_zip'
[ "${MUTATE_FAST:-}" = 1 ] && exclude="$exclude|wine|windows|browser_page|wasm_fuzz_replay"
if ! (cd "$src" && ctest --preset dev -j"$jobs" -E "$exclude" >"$work/baseline.log" 2>&1); then
  echo "the unbroken tree fails its tests: $work/baseline.log"; exit 2
fi

# Parses the list into parallel arrays.
names=() files=() searches=() replaces=() onlys=()
name='' file='' search='' replace='' only=''
flush() {
  if [ -n "$name" ]; then
    names+=("$name") files+=("$file") searches+=("$search") replaces+=("$replace") onlys+=("$only")
  fi
  name='' file='' search='' replace='' only=''
}
nl=$'\n'
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    '#'*) ;;
    '== '*) flush; name=${line#== } ;;
    'file: '*) file=${line#file: } ;;
    'tests: '*) only=${line#tests: } ;;
    '-'|'- '*) part=${line#-}; part=${part# }; search=${search:+$search$nl}$part ;;
    '+'|'+ '*) part=${line#+}; part=${part# }; replace=${replace:+$replace$nl}$part ;;
    '') ;;
    *) echo "$list: cannot read the line: $line"; exit 2 ;;
  esac
done <"$list"
flush

report=$work/report.txt
: >"$report"
caught=0 survived=0 broken=0 total=0
for i in "${!names[@]}"; do
  name=${names[$i]} file=${files[$i]} search=${searches[$i]} replace=${replaces[$i]}
  [ -n "$filter" ] && ! [[ $name =~ $filter ]] && continue
  total=$((total + 1))
  slug=$(printf '%s' "$name" | tr -c 'A-Za-z0-9' '_')
  log=$work/logs/$slug.log
  target=$src/$file
  if [ ! -f "$target" ]; then
    echo "NO MATCH  $name: no file $file" | tee -a "$report"; broken=$((broken + 1)); continue
  fi
  original=$(cat "$target"; printf x); original=${original%x}
  without=${original//"$search"/}
  count=$(( (${#original} - ${#without}) / ${#search} ))
  if [ "$count" -ne 1 ]; then
    echo "NO MATCH  $name: the text occurs $count times in $file" | tee -a "$report"
    broken=$((broken + 1)); continue
  fi
  printf '%s' "${original/"$search"/"$replace"}" >"$target"
  if ! build "$log"; then
    result="NO BUILD "
    broken=$((broken + 1))
  else
    ok=yes
    select=()
    [ -n "${onlys[$i]}" ] && select=(-R "${onlys[$i]}")
    (cd "$src" && ctest --preset dev -j"$jobs" --timeout 120 $stop ${select[@]+"${select[@]}"} -E "$exclude" >>"$log" 2>&1) || ok=no
    if [ $ok = yes ]; then
      result="SURVIVED "
      survived=$((survived + 1))
    else
      result="CAUGHT   "
      caught=$((caught + 1))
    fi
  fi
  failing=$(grep -E '^\s+[0-9]+ - ' "$log" | sed -E 's/^\s+[0-9]+ - //; s/ \(.*//' | head -${MUTATE_SHOW:-4} | paste -sd, -)
  echo "$result $name${failing:+   [$failing]}" | tee -a "$report"
  printf '%s' "$original" >"$target"
done
# Leave the copy's build as the unbroken tree.
build "$work/build.log" >/dev/null 2>&1
echo "caught $caught of $((caught + survived)) breaks that built; $broken did not apply or build" | tee -a "$report"
