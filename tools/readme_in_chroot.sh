#!/bin/sh
# The README's two set-up commands as a new user runs them: in a fresh
# Debian 12 chroot (debootstrap, minbase) holding only the packages the
# README lists, first `cmake --workflow --preset sample` with the Quick
# start's packages alone, then `cmake --workflow --preset dev` (under
# CI=true, so that no test is skipped) with every package of its table of
# presets. Run as root; it takes a while and fetches the packages from
# Debian's mirror.
#   tools/readme_in_chroot.sh [chroot dir]
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/tmp/cardtools-readme-chroot}
readme=$src/README.md

# The packages of the Quick start's `apt-get install` line, and those of
# the table of presets (every backticked word of its second column).
first=$(sed -n 's/^apt-get install \(.*\)$/\1/p' "$readme" | head -n 1)
all=$(awk '/^\| Preset \| Packages \|/ { t = 1; next } t && /^\|/ { print } t && !/^\|/ { exit }' "$readme" |
  cut -d'|' -f3 | grep -o '`[^`]*`' | tr -d '`' | tr ' ' '\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' | sort -u | tr '\n' ' ')
[ -n "$first" ] && [ -n "$all" ] || { echo "the README lists no packages where this script looks"; exit 1; }

[ -d "$root/etc" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
cp /etc/resolv.conf "$root/etc/"
rm -rf "$root/src"
mkdir "$root/src"
git -C "$src" archive HEAD | tar x -C "$root/src"
for m in proc dev dev/pts; do
  mount --bind "/$m" "$root/$m"
done
mount -t tmpfs tmpfs "$root/dev/shm"
trap 'for m in dev/shm dev/pts dev proc; do umount "$root/$m"; done' EXIT

in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive HOME=/root sh -c "$1"; }
in_root "apt-get update && apt-get install -y --no-install-recommends $first"
in_root "cd /src && cmake --workflow --preset sample"
in_root "apt-get install -y --no-install-recommends $all"
in_root "cd /src && CI=true cmake --workflow --preset dev"
echo "both README commands ran in $root with the listed packages alone"
