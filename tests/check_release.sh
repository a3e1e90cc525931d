#!/bin/sh
# Builds the release preset in a temporary tree, tests and all, as
# `cmake --workflow --preset release` does (less the Windows sub-build,
# which this build makes and tests), and runs its tests but the slow ones
# and the package trees. Then packages it with CPack and runs lintian on
# the Debian package: no error, no warning, and none of the hardening tags
# it reports as information. The dev tree's programs carry the sanitizers,
# so they are not what a package ships. With a page (a cardview.html built
# by another tree), the package carries it, as a packager's does.
#   check_release.sh <source dir> [page]
set -eu
src=$1
page=
if [ $# -ge 2 ]; then
  [ -f "$2" ] || { echo "no page $2"; [ -n "${CI:-}" ] && exit 1; exit 77; }
  page=-DCARD_WEB_PAGE=$2
fi
for tool in lintian dpkg-shlibdeps file readelf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed"
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Some tests run the programs as an ordinary user, as they can be run from
# the source tree's own build folder: mktemp's folder is its owner's alone.
chmod 755 "$tmp"
(cd "$src" && cmake --preset release -B "$tmp/build" -DCARD_WINDOWS=OFF $page >"$tmp/log" 2>&1 &&
  cmake --build "$tmp/build" -j2 >>"$tmp/log" 2>&1) || { cat "$tmp/log"; exit 1; }
ctest --test-dir "$tmp/build" -j2 -LE 'slow|package' --output-on-failure >"$tmp/tests" 2>&1 ||
  { cat "$tmp/tests"; echo "the release build's tests fail"; exit 1; }
grep "tests passed" "$tmp/tests"
(cd "$tmp/build" && cpack -G DEB -B "$tmp/out" >>"$tmp/log" 2>&1) || { cat "$tmp/log"; exit 1; }
deb=$(ls "$tmp"/out/*.deb)
if [ -n "$page" ]; then
  dpkg-deb -c "$deb" | grep -q ' \./usr/share/cardtools/cardview\.html$' || { echo "the package lacks the page"; exit 1; }
fi
status=0
# lintian as root says so on standard error; that is no finding.
report=$(lintian --display-info --fail-on error,warning "$deb" 2>/dev/null) || status=1
[ -z "$report" ] || echo "$report"
if echo "$report" | grep -Eq '^[EW]: |^I: [^ ]+ hardening-'; then
  status=1
fi
# The stack protector, which lintian does not look for.
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
for prog in cardlux cardback; do
  readelf --dyn-syms -W "$tmp/root/usr/bin/$prog" | grep -q ' __stack_chk_fail' ||
    { echo "$prog is built without the stack protector"; status=1; }
done
[ $status -eq 0 ] && echo "lintian: $(basename "$deb") is clean"
exit $status
