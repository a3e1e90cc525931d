#!/bin/sh
# Installs the build into a temporary prefix, runs each installed program
# once on the sample library, and renders each installed manual page.
#   check_install.sh <build dir> <sample base name>
set -eu
build=$1
sample=$2
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
# Exactly the programs and the compressed pages: the packages' extra files
# (copyright, changelog, README, licence) stay out of a plain install.
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
# The browser page is there where the build could make it.
page=
[ -f "$build/web/page/web/cardview.html" ] && page="./share/cardtools/cardview.html "
expected="./bin/cardback ./bin/cardlux ./bin/cardtools $page./share/man/man1/cardback.1.gz ./share/man/man1/cardlux.1.gz ./share/man/man1/cardtools.1.gz "
[ "$installed" = "$expected" ] || { echo "installed: $installed"; echo "expected:  $expected"; exit 1; }
cp "$sample.png" "$sample.pnm" "$work/"
base=$(basename "$sample")
(cd "$work" && "$prefix/bin/cardlux" "$base" H >/dev/null) || { echo "installed cardlux failed"; exit 1; }
[ "$(ls "$work"/*.img | wc -l)" -gt 0 ] || { echo "installed cardlux wrote nothing"; exit 1; }
(cd "$work" && "$prefix/bin/cardback" "$base" >/dev/null) || { echo "installed cardback failed"; exit 1; }
[ -s "$work/GR$base.dat" ] || { echo "installed cardback wrote no old data file"; exit 1; }
(cd "$work" && "$prefix/bin/cardtools" export -q "$base") || { echo "installed cardtools failed"; exit 1; }
[ "$(ls "$work/$base"/*.png | wc -l)" -gt 0 ] || { echo "installed cardtools wrote nothing"; exit 1; }
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
for page in cardlux cardback cardtools; do
  out=$(MANPAGER=cat MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>&1)
  echo "$out" | grep -q "^NAME" || { echo "man -l does not render $page.1.gz:"; echo "$out"; exit 1; }
done
echo "installed and ran cardlux and cardback; both manual pages render"
