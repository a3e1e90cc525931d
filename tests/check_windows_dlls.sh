#!/bin/sh
# The Windows programs import no DLL but Windows' own: KERNEL32.dll and
# the system C runtime msvcrt.dll. A C++ runtime DLL (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll) would not be there on the
# user's machine.
#
#   check_windows_dlls.sh OBJDUMP PROGRAM.exe...
#
# Skipped (77) without objdump or the programs; under CI=true that fails.
set -u
objdump=$1
shift
missing=
command -v "$objdump" >/dev/null 2>&1 || missing="$objdump (Debian's binutils-mingw-w64-x86-64)"
for exe in "$@"; do
  [ -f "$exe" ] || missing=${missing:-"$exe (Debian's g++-mingw-w64-x86-64)"}
done
if [ -n "$missing" ]; then
  echo "$missing is missing"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$dlls" ]; then
    echo "$exe: no DLL names found"
    status=1
  fi
  for dll in $dlls; do
    case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
      kernel32.dll | msvcrt.dll) ;;
      *) echo "$exe needs $dll"; status=1 ;;
    esac
  done
done
exit $status
