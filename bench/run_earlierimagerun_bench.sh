#!/bin/sh
# Builds and runs the earlier-against-current image run benchmark: a 30-page
# PDF to one merged LZW TIFF at 72 dpi, zoom 1, under both policies, and sets
# it beside pdftoppm -r 72 -tiff + tiffcp on the same file. Not part of CI;
# installs its peers (poppler-utils, libtiff-tools, time) when missing.
#   bench/run_earlierimagerun_bench.sh [data folder]   (default: /tmp/folvane-earlierimagerun-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-earlierimagerun-bench}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

command -v pdftoppm >/dev/null && command -v tiffcp >/dev/null && [ -x /usr/bin/time ] ||
    apt-get install -y poppler-utils libtiff-tools time >/dev/null

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
# The loader reads pages in the page helper, which lies beside the program.
cmake --build "$build" -j3 --target earlierimagerun_bench pagehelper >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/earlierimagerun_bench"
mkdir -p "$data"
"$bench" --data="$data" --generate
pdf="$data/letter30.pdf"

echo "== 30 Letter pages to one merged LZW TIFF at 72 dpi (Arg 0 = current, Arg 1 = earlier)"
results=$("$bench" --data="$data" --benchmark_format=csv 2>/dev/null)
echo "$results"
# name,iterations,real_time,cpu_time,time_unit,...,peak_growth_MB
current_ms=$(echo "$results" | awk -F, '/BM_Merged72\/0/ {print $3}')
earlier_ms=$(echo "$results" | awk -F, '/BM_Merged72\/1/ {print $3}')
current_mb=$(echo "$results" | awk -F, '/BM_Merged72\/0/ {print $NF}')
earlier_mb=$(echo "$results" | awk -F, '/BM_Merged72\/1/ {print $NF}')

# The peer: five runs, the median time and the largest peak of its two steps.
out=$(mktemp -d)
peer_ms=""
peer_kb=0
for run in 1 2 3 4 5; do
    rm -f "$out"/*
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$out/m1" pdftoppm -r 72 -tiff -tiffcompression lzw "$pdf" "$out/p"
    /usr/bin/time -f %M -o "$out/m2" tiffcp -c lzw "$out"/p-*.tif "$out/all.tif"
    end=$(date +%s%N)
    peer_ms="$peer_ms $(( (end - start) / 1000000 ))"
    for m in "$out/m1" "$out/m2"; do
        kb=$(tail -n 1 "$m")
        [ "$kb" -gt "$peer_kb" ] && peer_kb=$kb
    done
done
rm -rf "$out"
peer_median=$(echo $peer_ms | tr ' ' '\n' | sort -n | sed -n 3p)

echo "pdftoppm -r 72 -tiff + tiffcp: median ${peer_median} ms, peak RSS $((peer_kb / 1024)) MB (whole processes)"
awk -v e="$earlier_ms" -v c="$current_ms" -v em="$earlier_mb" -v cm="$current_mb" -v p="$peer_median" 'BEGIN {
    printf "earlier / current time: %.2f\n", e / c
    printf "earlier / current peak growth: %.2f (%.1f MB / %.1f MB)\n", (cm > 0 ? em / cm : 0), em, cm
    printf "earlier / peer time: %.2f; current / peer time: %.2f\n", e / p, c / p
}'
