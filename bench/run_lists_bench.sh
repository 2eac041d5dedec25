#!/bin/sh
# Builds and runs the conversion-list benchmarks and sets them beside the
# poppler and libtiff tools on the same files. Not part of CI.
#   bench/run_lists_bench.sh [data folder]   (default: /tmp/folvane-lists-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-lists-bench}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target lists_bench pagehelper >/dev/null
# The preview's pages are rendered by the page helper built beside the program.
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/lists_bench"

mkdir -p "$data"
echo "== generating documents in $data (kept between runs)"
"$bench" --data="$data" --generate

. "$here/bench/timing.sh"

echo "== adding 2,000 files to the list"
"$bench" --data="$data" --benchmark_filter=BM_AddFiles --benchmark_counters_tabular=true

tools=$(millis sh -c '
    for f in "$1"/files/*.pdf; do pdfinfo "$f" >/dev/null; done
    for f in "$1"/files/*.tif; do tiffinfo "$f" >/dev/null; done' sh "$data")
echo "pdfinfo + tiffinfo over the same 2,000 files: ${tools} ms"

echo "== preview of page 1 of a 200-page PDF"
"$bench" --data="$data" --benchmark_filter='BM_PreviewPdfFirstPage|BM_InProcessPdfFirstPage' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true
out=$(mktemp -d)
total=0
for i in 1 2 3 4 5; do
    t=$(millis pdftoppm -r 72 -f 1 -l 1 "$data/pages200.pdf" "$out/page")
    total=$((total + t))
done
rm -rf "$out"
echo "pdftoppm -r 72 -f 1 -l 1, mean of 5: $((total / 5)) ms"

echo "== preview of a 20000 x 20000 TIFF page (peak memory against the kept picture)"
"$bench" --data="$data" --benchmark_filter=BM_PreviewTiff20000 --benchmark_counters_tabular=true
