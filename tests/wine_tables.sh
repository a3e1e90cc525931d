#!/bin/sh
# Runs end-to-end test programs against the Windows build, under Wine, in
# one private Wine prefix made for this run and removed after it:
#
#   wine_tables.sh WINDOWS_DIR PROGRAM FILTER [PROGRAM FILTER]...
#
# FILTER is a GoogleTest filter that leaves out the cases which need what
# only POSIX offers (file-size limits, mount namespaces, closed
# descriptors, a vanished reader). Without Wine or the Windows programs the
# run is skipped (status 77); under CI=true it fails instead.
set -u
windows=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
# The tests run the programs from directories of their own.
[ -d "$windows" ] && windows=$(cd "$windows" && pwd)
missing=
command -v wine >/dev/null 2>&1 || missing="Wine (Debian's wine and wine64)"
if [ -z "$missing" ] && { [ ! -f "$windows/cardlux.exe" ] || [ ! -f "$windows/cardback.exe" ]; }; then
  missing="the Windows programs in $windows (Debian's g++-mingw-w64-x86-64)"
fi
if [ -n "$missing" ]; then
  echo "$missing is missing"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/cardwine.XXXXXX") || exit 1
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
# The server stays up between the programs' runs, which start faster so.
wineserver -p >/dev/null 2>&1
wine wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }

export CARD_PROGRAM_WRAPPER="$here/card_wine_run.sh" CARD_WINDOWS_DIR="$windows"
status=0
while [ $# -ge 2 ]; do
  "$1" --gtest_filter="$2" || status=1
  shift 2
done
exit $status
