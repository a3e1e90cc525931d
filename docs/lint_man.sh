#!/bin/sh
# Lints manual pages with mandoc and groff: any warning fails. Without
# mandoc the test is skipped, except in CI, where it must run.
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
done
exit $status
