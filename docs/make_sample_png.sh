#!/usr/bin/env bash
# Makes docs/sample.png, the contact sheet of the README: the sample
# library converted by cardlux at high resolution, each graphic labelled
# with its file name, laid out with netpbm. The pixels of an IMG file are
# 61 by 88 micrometres, so each picture is stretched to 1.44 times its
# height to look as printed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target cardlux >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$OLDPWD/build/release/cardlux" "$OLDPWD/examples/SAMPLE" H >/dev/null)
tiles=()
for img in HEART STAR BALLOON HOUSE SUN GIFT_BOX Party_; do
  gemtopnm "$work/$img.img" | pamscale -xscale 1 -yscale 1.4426 -nomix 2>/dev/null | pamditherbw 2>/dev/null |
    pamtopnm >"$work/$img.pbm"
  pbmtext "$img.img" >"$work/$img.label.pbm"
  pnmcat -white -tb -jcenter "$work/$img.pbm" "$work/$img.label.pbm" | pnmpad -white -left 12 -right 12 -top 12 -bottom 12 >"$work/$img.tile.pbm"
  tiles+=("$work/$img.tile.pbm")
done
pnmcat -white -lr -jtop "${tiles[@]:0:4}" >"$work/row1.pbm"
pnmcat -white -lr -jtop "${tiles[@]:4:3}" >"$work/row2.pbm"
pnmcat -white -tb -jcenter "$work/row1.pbm" "$work/row2.pbm" | pnmtopng -compression 9 >docs/sample.png
echo "wrote docs/sample.png"
