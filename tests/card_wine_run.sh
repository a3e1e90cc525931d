#!/bin/sh
# Starts the Windows build of a program under Wine, so that the end-to-end
# test tables can run against it:
#
#   card_wine_run.sh PROGRAM ARGUMENTS...
#
# PROGRAM is a .exe file, or a program of the Linux build
# (build/dev/cardlux), which stands for the .exe of the same name in the
# windows/ directory beside it (build/dev/windows/cardlux.exe) or in
# CARD_WINDOWS_DIR. Give the run a Wine prefix of its own in WINEPREFIX.
set -eu
program=$1
shift
case $program in
  *.exe) exe=$program ;;
  *) exe=${CARD_WINDOWS_DIR:-$(dirname "$program")/windows}/$(basename "$program").exe ;;
esac
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$exe" "$@"
