#!/bin/sh
# Builds the static preset in a temporary tree, packs the portable Linux
# tarball with CPack and checks its name and contents; its programs must be
# static and stripped, and must print and write, on the sample library,
# exactly what the programs of this build tree do. With a page (made by this
# build tree), the tarball carries it in share/cardtools/, as the static
# preset's own build of the page would.
#   check_tarball.sh <source dir> <version> <cardlux> <cardback> <sample base name> [page]
set -eu
src=$1
version=$2
ref_lux=$3
ref_back=$4
sample=$5
page=${6:-}
page_option=-DCARD_WEB=OFF
page_file=
if [ -n "$page" ] && [ ! -f "$page" ]; then
  # This build failed to make its page (its tools are missing): the
  # tarball is checked without it, except under CI.
  echo "no page $page"
  [ -n "${CI:-}" ] && exit 1
  page=
fi
if [ -n "$page" ]; then
  page_option="-DCARD_WEB=OFF -DCARD_WEB_PAGE=$page"
  page_file=share/cardtools/cardview.html
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2086
(cd "$src" && cmake --preset static -B "$tmp/build" $page_option >"$tmp/log" 2>&1 &&
  cmake --build "$tmp/build" -j2 --target programs >>"$tmp/log" 2>&1 &&
  cd "$tmp/build" && cpack -G TGZ -B "$tmp/out" >>"$tmp/log" 2>&1) || { cat "$tmp/log"; exit 1; }
top=cardtools-$version-linux-x86_64
[ -f "$tmp/out/$top.tar.gz" ] || { echo "no $top.tar.gz:"; ls "$tmp/out"; exit 1; }
files=$(tar tzf "$tmp/out/$top.tar.gz" | grep -v '/$' | sort | tr '\n' ' ')
# The README's pictures, in docs/ where its links lead.
pictures=$(sed -n 's/^!\[[^]]*\](\([^)]*\)).*/\1/p' "$src/README.md")
[ -n "$pictures" ] || { echo "the README links to no picture: the test needs mending"; exit 1; }
expected=$(printf '%s\n' LICENSE README.md bin/cardback bin/cardlux bin/cardtools share/man/man1/cardback.1.gz \
             share/man/man1/cardlux.1.gz share/man/man1/cardtools.1.gz $page_file $pictures | sed "s|^|$top/|" | sort | tr '\n' ' ')
[ "$files" = "$expected" ] || { echo "tarball holds: $files"; echo "expected:      $expected"; exit 1; }
tar xzf "$tmp/out/$top.tar.gz" -C "$tmp"
root=$tmp/$top
cmp "$root/README.md" "$src/README.md" && cmp "$root/LICENSE" "$src/LICENSE" || exit 1
[ -z "$page" ] || cmp "$root/$page_file" "$page" || exit 1
for picture in $pictures; do
  cmp "$root/$picture" "$src/$picture" || exit 1
done
for prog in cardlux cardback cardtools; do
  ! readelf -lW "$root/bin/$prog" | grep -q INTERP || { echo "$prog needs a program interpreter"; exit 1; }
  ! readelf -dW "$root/bin/$prog" | grep -q NEEDED || { echo "$prog needs a shared library"; exit 1; }
  ! readelf -SW "$root/bin/$prog" | grep -q ' \.symtab ' || { echo "$prog is not stripped"; exit 1; }
done
gzip -t "$root/share/man/man1/cardlux.1.gz" "$root/share/man/man1/cardback.1.gz"

# One run of a program in a fresh directory holding the sample library:
# its standard output, its status and every file it wrote.
#   run <program> <directory> <arguments...>
run() {
  prog=$1
  dir=$2
  shift 2
  mkdir "$dir"
  cp "$sample.png" "$sample.pnm" "$dir/"
  status=0
  (cd "$dir" && env -i "$prog" "$@" >../"$(basename "$dir").out") || status=$?
  echo "$status" >"$dir.status"
}
base=$(basename "$sample")
for args in "$base L" "$base M" "$base H"; do
  # shellcheck disable=SC2086
  run "$root/bin/cardlux" "$tmp/tar" $args
  # shellcheck disable=SC2086
  run "$ref_lux" "$tmp/ref" $args
  diff -r "$tmp/tar" "$tmp/ref" && cmp "$tmp/tar.out" "$tmp/ref.out" && cmp "$tmp/tar.status" "$tmp/ref.status" ||
    { echo "the tarball's cardlux differs on: $args"; exit 1; }
  rm -rf "$tmp/tar" "$tmp/ref"
done
run "$root/bin/cardback" "$tmp/tar" "$base"
run "$ref_back" "$tmp/ref" "$base"
diff -r "$tmp/tar" "$tmp/ref" && cmp "$tmp/tar.out" "$tmp/ref.out" && cmp "$tmp/tar.status" "$tmp/ref.status" ||
  { echo "the tarball's cardback differs"; exit 1; }
[ "$(cat "$tmp/tar.status")" = 0 ] && [ -s "$tmp/tar/GR$base.dat" ] || { echo "cardback wrote no library"; exit 1; }
echo "$top.tar.gz: static programs that match this build, the pages, README, its pictures and LICENSE"
