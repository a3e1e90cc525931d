#!/bin/sh
# The Windows zip as CPack makes it in a Windows build tree: its name, and
# everything in one top folder cardtools-VERSION-win64/: the programs,
# README.txt and LICENSE.txt, the texts with DOS line ends, and the
# README's pictures in docs/, where its links lead.
#
#   check_windows_zip.sh WINDOWS_BUILD_DIR VERSION
#
# Skipped (77) without the Windows build or python3; under CI=true that fails.
set -u
build=$1
version=$2
missing=
[ -f "$build/cardlux.exe" ] && [ -f "$build/CPackConfig.cmake" ] || missing="the Windows build in $build (Debian's g++-mingw-w64-x86-64)"
command -v python3 >/dev/null 2>&1 || missing=${missing:-python3}
if [ -n "$missing" ]; then
  echo "$missing is missing"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G ZIP -B "$out" >/dev/null) || { echo "cpack failed"; exit 1; }
zip="$out/cardtools-$version-win64.zip"
[ -f "$zip" ] || { echo "no $zip:"; ls "$out"; exit 1; }
python3 - "$zip" "cardtools-$version-win64" "$(dirname "$0")/.." <<'PY' || exit 1
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
top = sys.argv[2]
source = sys.argv[3]
names = {n for n in z.namelist() if not n.endswith("/")}
readme = open(source + "/README.md", encoding="utf-8").read()
pictures = re.findall(r"^!\[[^]]*\]\(([^)]*)\)", readme, re.M)
if not pictures:
    sys.exit("the README links to no picture: the test needs mending")
want = {top + "/" + f for f in ["cardlux.exe", "cardback.exe", "cardtools.exe", "README.txt", "LICENSE.txt"] + pictures}
missing = want - names
extra = {n for n in names - want if not n.startswith(top + "/share/cardtools/")}
if missing or extra:
    sys.exit("missing: %s, unexpected: %s" % (sorted(missing), sorted(extra)))
for text in ("README.txt", "LICENSE.txt"):
    data = z.read(top + "/" + text)
    if data.count(b"\n") == 0 or data.count(b"\r\n") != data.count(b"\n"):
        sys.exit(text + " has not DOS line ends throughout")
for picture in pictures:
    if z.read(top + "/" + picture) != open(source + "/" + picture, "rb").read():
        sys.exit(picture + " differs from the source's")
if not z.read(top + "/cardlux.exe").startswith(b"MZ"):
    sys.exit("cardlux.exe is no Windows program")
print("%s: %s" % (sys.argv[1].rsplit("/", 1)[-1], ", ".join(sorted(n[len(top) + 1:] for n in names))))
PY
