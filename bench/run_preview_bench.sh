#!/bin/sh
# Sets the preview of page 1 of a 200-page PDF beside pdftoppm (-r 72, page 1
# only) and beside rendering in the same process. Cold: a whole process each
# (ours starts its page helper), best of 5; warm: previews of a helper that
# keeps the document, per preview, against the same page rendered in-process.
# Installs poppler-utils itself. Not part of CI.
#   bench/run_preview_bench.sh [data folder]   (default: /tmp/folvane-preview-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-preview-bench}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen
command -v pdftoppm >/dev/null || apt-get install -y poppler-utils >/dev/null

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target preview_bench pagehelper >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/preview_bench"

mkdir -p "$data"
pdf="$data/long-200.pdf"
[ -f "$pdf" ] || "$bench" --generate "$pdf" 200
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

. "$here/bench/timing.sh"

cat "$pdf" >/dev/null # in the page cache for both
ours=$(for i in 1 2 3 4 5; do millis "$bench" --cold "$pdf"; done | best)
peer=$(for i in 1 2 3 4 5; do millis pdftoppm -r 72 -f 1 -l 1 -png "$pdf" "$out/page"; done | best)
echo "$ours $peer" | awk '{ printf "== cold preview of page 1 of 200: ours %d ms, pdftoppm %d ms, ratio %.2f\n", $1, $2, $1 / $2 }'
"$bench" --warm "$pdf" 50 | awk '
    /^helper/ { h = $2 } /^in-process/ { p = $2 }
    END { printf "== warm preview: helper %.2f ms, in-process %.2f ms, ratio %.2f\n", h, p, h / p }'
