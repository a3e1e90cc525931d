#!/bin/sh
# Lints manual pages with mandoc and groff: any warning fails. Then renders
# each page at every width from 50 to 100 columns and fails when a file
# name is hyphenated across two lines or a sentence ends in two full stops.
# Without mandoc the test is skipped, except in CI, where it must run.
if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc is not installed"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
status=0
for page in "$@"; do
  out=$(mandoc -T lint -W style "$page" 2>&1; groff -ww -z -man "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "$out"
    status=1
  fi
  width=50
  while [ $width -le 100 ]; do
    text=$(groff -man -Tutf8 -P-cbou -rLL=${width}n "$page" 2>&1)
    # A line that ends in a hyphen, joined to the first word of the next.
    broken=$(printf '%s\n' "$text" | awk '
      held != "" { split($0, w, " "); word = held w[1]; held = "" 
                   if (word ~ /[A-Za-z0-9_]\.(img|dat|nam|png|pog|pnm|PNG|POG|PNM)/) print word }
      /[A-Za-z0-9](‐|-)$/ { n = split($0, w, " "); held = w[n] }')
    if [ -n "$broken" ]; then
      echo "$page at $width columns hyphenates: $broken"
      status=1
    fi
    doubled=$(printf '%s\n' "$text" | grep -E '(^|[^.])\.\.([^.]|$)')
    if [ -n "$doubled" ]; then
      echo "$page at $width columns doubles a full stop: $doubled"
      status=1
    fi
    width=$((width + 1))
  done
done
exit $status
