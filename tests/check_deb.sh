#!/bin/sh
# Builds the Debian package with CPack and checks its fields and contents;
# with a page (the build makes one), the package carries it, the same.
#   check_deb.sh <build dir> <version> [page]
set -eu
build=$1
version=$2
if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
  echo "dpkg-deb or dpkg-shlibdeps (dpkg-dev) is not installed"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = cardtools ] || { echo "wrong package name"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "wrong version"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "no dependency on libc6"; exit 1; }
[ -n "$(dpkg-deb -f "$deb" Description)" ] || { echo "no description"; exit 1; }
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/cardlux ./usr/bin/cardback ./usr/bin/cardtools ./usr/share/man/man1/cardtools.1.gz \
         ./usr/share/man/man1/cardlux.1.gz \
         ./usr/share/man/man1/cardback.1.gz ./usr/share/doc/cardtools/copyright \
         ./usr/share/doc/cardtools/changelog.gz; do
  echo "$contents" | grep -q " $f\$" || { echo "missing from the package: $f"; exit 1; }
done
if [ $# -ge 3 ]; then
  mkdir "$out/root"
  dpkg-deb -x "$deb" "$out/root"
  cmp "$out/root/usr/share/cardtools/cardview.html" "$3" || { echo "the package lacks the page"; exit 1; }
fi
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
