#!/bin/sh
# Runs a test of the browser page, cardview.html:
#   browser  headless Chromium through the page (browser_test.mjs)
#   replay   the fuzz corpora through the WebAssembly build under Node
# Skips (status 77) where the page could not be built or a tool is missing,
# except under CI=true, where that fails.
#
#   run.sh <browser|replay> <page> <web build dir> <cardlux> <make_web_fixtures> <source dir> [<write_reference> [<cardtools>]]
mode=$1 page=$2 bin=$3 cardlux=$4 make_fixtures=$5 src=$6 reference=$7 cardtools=$8

missing() {
    echo "$1"
    if [ "${CI:-}" = true ]; then exit 1; fi
    exit 77
}

[ -f "$page" ] || missing "no $page: the page is built only where emcc, node and npm are found"
command -v node >/dev/null || missing "node is not installed"
pagedir=$(dirname "$page")

case $mode in
browser)
    CHROMIUM=$(command -v chromium || command -v chromium-browser) || missing "chromium is not installed"
    export CHROMIUM
    command -v pngtopnm >/dev/null && command -v ppmtopgm >/dev/null || missing "netpbm is not installed"
    command -v python3 >/dev/null || missing "python3 is not installed"
    [ -d "$bin/npm/node_modules/puppeteer-core" ] || missing "puppeteer-core is not installed (npm)"
    work=$bin/browser-test
    rm -rf "$work" && mkdir -p "$work/fixtures" || exit 1
    "$make_fixtures" "$work/fixtures" || exit 1
    exec node "$src/tests/web/browser_test.mjs" "$page" "$work" "$cardlux" "$work/fixtures" "$src" "$bin/npm" "$reference" "$cardtools"
    ;;
replay)
    for target in library decoder picture; do
        set -- "$src/fuzz/corpus/$target"
        [ -d "$src/fuzz/regressions/$target" ] && set -- "$@" "$src/fuzz/regressions/$target"
        node "$pagedir/../fuzz/replay_${target}_wasm.js" "$@" || exit 1
    done
    exec node "$src/tests/web/replay_page.mjs" "$pagedir/../tests/web/cardview_core_node.js" "$src/fuzz/corpus/library"
    ;;
esac
echo "unknown mode $mode"
exit 2
