#!/bin/sh
# The pipeline a user runs today to turn a collection into PNG files, as
# the cardtools benchmark times it: per library, in a folder of its own
# under the current directory, cardlux at H, then netpbm's
# gemtopnm | pnmtopng for each IMG file. Nothing is removed: the IMG
# files stay, as they would for the user.
#
#   bench/pipeline.sh <cardlux> <collection folder>
set -e
cardlux=$1
for lib in "$2"/*.png; do
  base=$(basename "$lib" .png)
  mkdir "$base"
  (cd "$base" && "$cardlux" "$2/$base" H >/dev/null &&
    for img in *.img; do gemtopnm "$img" | pnmtopng >"${img%.img}.png" 2>/dev/null; done)
done
