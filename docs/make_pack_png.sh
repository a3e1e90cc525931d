#!/usr/bin/env bash
# Makes docs/pack.png, the picture of the README's pack section: a photo
# (a shaded sphere and a sky, drawn here) and a line drawing (a house),
# packed by `cardtools pack` at the defaults and shown at L, M and H as
# `cardtools export` writes them in their true shape, labelled, laid out
# with netpbm.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target cardtools >/dev/null
tools=$PWD/build/release/cardtools/cardtools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import math, sys
w, h = 480, 320
photo = bytearray()
line = bytearray()
for y in range(h):
    for x in range(w):
        # The photo: a lit sphere before a sky that darkens upwards.
        dx, dy = (x - 300) / 110, (y - 170) / 110
        if dx * dx + dy * dy < 1:
            dz = math.sqrt(1 - dx * dx - dy * dy)
            v = 40 + 200 * max(0, -0.5 * dx - 0.5 * dy + 0.7 * dz)
        else:
            v = 120 + 120 * y / h
        photo.append(max(0, min(255, int(v))))
        # The drawing: a house, lines 6 pixels wide.
        ink = False
        if 100 <= x <= 380 and 150 <= y <= 290:
            ink = x < 106 or x > 374 or y > 284 or y < 156 or (200 <= x <= 260 and y >= 200 and (x < 206 or x > 254 or y < 206))
        if abs((y - 150) + (x - 100) * 100 / 140) < 5 and 100 <= x <= 240 and y <= 150:
            ink = True
        if abs((y - 150) - (x - 380) * 100 / 140) < 5 and 240 <= x <= 380 and y <= 150:
            ink = True
        line.append(0 if ink else 255)
for name, data in (("photo", photo), ("drawing", line)):
    with open(f"{sys.argv[1]}/{name}.pgm", "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h) + bytes(data))
PY
mkdir "$work/in"
pnmtopng "$work/photo.pgm" >"$work/in/1photo.png"
pnmtopng "$work/drawing.pgm" >"$work/in/2drawing.png"
(cd "$work" && "$tools" pack -q -o LIB in && "$tools" export -q -r all -f pbm -o out LIB)
rows=()
for name in 1photo 2drawing; do
  tiles=()
  for r in l m h; do
    pbmtext "$r" >"$work/$name.$r.label.pbm"
    pnmcat -white -tb -jcenter "$work/out/LIB/$r/$name.pbm" "$work/$name.$r.label.pbm" |
      pnmpad -white -left 10 -right 10 -top 10 -bottom 10 >"$work/$name.$r.tile.pbm"
    tiles+=("$work/$name.$r.tile.pbm")
  done
  pnmcat -white -lr -jbottom "${tiles[@]}" >"$work/$name.row.pbm"
  rows+=("$work/$name.row.pbm")
done
pnmcat -white -tb -jleft "${rows[@]}" | pnmtopng -compression 9 >docs/pack.png
echo "wrote docs/pack.png"
