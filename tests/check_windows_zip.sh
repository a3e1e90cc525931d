#!/bin/sh
# The Windows zip as CPack makes it in a Windows build tree: its name, and
# everything in one top folder cardtools-VERSION-win64/: the programs,
# README.txt and LICENSE.txt, the texts with DOS line ends, and the
# README's pictures in docs/, where its links lead. README.txt begins with
# what a person without a shell needs: dropping a library on cardtools.exe.
# With a page (the build's cardview.html), the zip has it at the top of
# its folder, the README says to open it in a browser, and the zip's copy,
# opened in headless Chromium, runs (its buttons are enabled once the core
# has loaded).
#
#   check_windows_zip.sh WINDOWS_BUILD_DIR VERSION [PAGE]
#
# Skipped (77) without the Windows build, python3 or, with a page,
# Chromium; under CI=true that fails.
set -u
build=$1
version=$2
page=${3:-}
missing=
[ -f "$build/cardlux.exe" ] && [ -f "$build/CPackConfig.cmake" ] || missing="the Windows build in $build (Debian's g++-mingw-w64-x86-64)"
command -v python3 >/dev/null 2>&1 || missing=${missing:-python3}
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -n "$page" ]; then
  [ -f "$page" ] || missing=${missing:-"the page $page"}
  [ -n "$chromium" ] || missing=${missing:-chromium}
fi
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
python3 - "$zip" "cardtools-$version-win64" "$(dirname "$0")/.." "$page" "$out/opened" <<'PY' || exit 1
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
top = sys.argv[2]
source = sys.argv[3]
page = sys.argv[4]
names = {n for n in z.namelist() if not n.endswith("/")}
readme = open(source + "/README.md", encoding="utf-8").read()
pictures = re.findall(r"^!\[[^]]*\]\(([^)]*)\)", readme, re.M)
if not pictures:
    sys.exit("the README links to no picture: the test needs mending")
files = ["cardlux.exe", "cardback.exe", "cardtools.exe", "README.txt", "LICENSE.txt"] + pictures
if page:
    files.append("cardview.html")
want = {top + "/" + f for f in files}
missing = want - names
extra = names - want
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
readme = z.read(top + "/README.txt").decode("utf-8")
start = readme[:readme.find("The whole README follows.")]
if "Drop a library" not in start or "cardtools.exe" not in start:
    sys.exit("README.txt does not begin by saying what dropping a library on cardtools.exe does")
if page:
    if z.read(top + "/cardview.html") != open(page, "rb").read():
        sys.exit("cardview.html differs from the build's page")
    if "cardview.html: open it in a browser" not in start or "Nothing is installed or sent" not in start:
        sys.exit("README.txt does not say to open cardview.html in a browser")
    with open(sys.argv[5], "wb") as f:
        f.write(z.read(top + "/cardview.html"))
elif "cardview.html" in start:
    sys.exit("README.txt speaks of a page the zip has not")
print("%s: %s" % (sys.argv[1].rsplit("/", 1)[-1], ", ".join(sorted(n[len(top) + 1:] for n in names))))
PY
if [ -n "$page" ]; then
  # The zip's copy, opened from file:// as a double-click opens it.
  mv "$out/opened" "$out/cardview.html"
  dom=$(cd "$out" && timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --user-data-dir="$out/profile" \
          --virtual-time-budget=5000 --dump-dom "file://$out/cardview.html" 2>/dev/null)
  echo "$dom" | grep -q '<button type="button" id="choose">' ||
    { echo "the zip's cardview.html, opened in Chromium, did not start"; exit 1; }
  echo "the zip's cardview.html runs in Chromium"
fi
