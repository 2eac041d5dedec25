#!/bin/sh
# Builds and runs the image conversion benchmarks and sets them beside
# pdftoppm + tiffcp, pdftotext and tesseract on the same files. Not part of CI;
# installs its peers (poppler-utils, libtiff-tools, tesseract-ocr) when missing.
#   bench/run_imagerun_bench.sh [data folder]   (default: /tmp/folvane-imagerun-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-imagerun-bench}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen OMP_THREAD_LIMIT=1

command -v pdftoppm >/dev/null && command -v tiffcp >/dev/null && command -v tesseract >/dev/null ||
    apt-get install -y poppler-utils libtiff-tools tesseract-ocr >/dev/null

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
# The loader reads pages in the page helper, which lies beside the program.
cmake --build "$build" -j3 --target imagerun_bench pagehelper >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/imagerun_bench"
mkdir -p "$data"
"$bench" --data="$data" --generate
pdf="$data/letter20.pdf"

. "$here/bench/timing.sh"

echo "== PDF (20 Letter pages) to one merged TIFF at 300 dpi: Arg 5 = LZW, Arg 4 = G4"
"$bench" --data="$data" --benchmark_filter=BM_MergedTiff300 --benchmark_counters_tabular=true
out=$(mktemp -d)
lzw=$(millis sh -c 'pdftoppm -tiff -tiffcompression lzw -r 300 "$1" "$2/p" && tiffcp "$2"/p-*.tif "$2/all.tif"' sh "$pdf" "$out")
rm -f "$out"/*
g4=$(millis sh -c 'pdftoppm -tiff -mono -r 300 "$1" "$2/p" && tiffcp -c g4 "$2"/p-*.tif "$2/all.tif"' sh "$pdf" "$out")
rm -rf "$out"
echo "pdftoppm -tiff -tiffcompression lzw -r 300 + tiffcp: ${lzw} ms"
echo "pdftoppm -tiff -mono -r 300 + tiffcp -c g4: ${g4} ms"

echo "== text of the same PDF"
"$bench" --data="$data" --benchmark_filter=BM_TextLayer
echo "pdftotext: $(millis pdftotext "$pdf" /dev/null) ms"

echo "== text recognition of four 300-dpi scans (pages in parallel)"
"$bench" --data="$data" --benchmark_filter=BM_OcrFourScans
ocr=$(millis sh -c 'for n in 1 2 3 4; do tesseract "$1/scan$n.png" stdout >/dev/null; done' sh "$data")
echo "tesseract program, one scan after another: ${ocr} ms"
