#!/bin/sh
# Builds and runs the automator benchmark and sets its burst beside
# pdftoppm + tiffcp (300 dpi, LZW) over the same files, in the same run.
# Not part of CI.
#   bench/run_automator_bench.sh [data folder] [burst size]
#   (defaults: /tmp/folvane-automator-bench, 200)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-automator-bench}
count=${2:-200}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
# The loader reads pages in the page helper, which lies beside the program.
cmake --build "$build" -j3 --target automator_bench pagehelper >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/automator_bench"
mkdir -p "$data"

echo "== burst of $count PDFs (1 to 10 pages) dropped at once"
"$bench" --data="$data" --burst="$count" | tee "$data/burst.txt"
ours=$(awk '/^burst_ms/ {print $2}' "$data/burst.txt")

out=$(mktemp -d)
start=$(date +%s%N)
for f in "$data"/burst-src/*.pdf; do
    name=$(basename "$f" .pdf)
    pdftoppm -r 300 -tiff -tiffcompression lzw "$f" "$out/$name"
    tiffcp "$out/$name"-*.tif "$out/$name.tif"
    rm -f "$out/$name"-*.tif
done
end=$(date +%s%N)
peer=$(( (end - start) / 1000000 ))
rm -rf "$out"
echo "pdftoppm + tiffcp over the same files: ${peer} ms"
awk -v a="$peer" -v b="$ours" 'BEGIN { printf "ratio (peer / automator): %.2f\n", a / b }'

echo "== arrival to TIFF, 20 single PDFs of 3 pages"
"$bench" --data="$data" --latency=20
