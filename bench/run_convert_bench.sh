#!/bin/sh
# Builds and runs the conversion run's benchmarks and sets them beside their
# peers on the same files in the same run: the page loader against tiff2rgba,
# tiffcp, djpeg, pngtopnm and pdftoppm; the EXIF copy against one exiftool per
# file; the peak memory of the largest pages; the screen side's ticks while
# 10,000 status lines arrive. Not part of CI; installs its peer programs
# (libtiff-tools, libjpeg-turbo-progs, netpbm, poppler-utils,
# libimage-exiftool-perl) when they are missing.
#   bench/run_convert_bench.sh [data folder [benchmark options]]   (default: /tmp/folvane-convert-bench)
# FOLVANE_BENCH_DIVISOR=10 makes and loads a tenth of every set, for a quick
# look; the documents are made once and kept between runs (some 3 GB in full).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-convert-bench}
[ $# -eq 0 ] || shift # the rest goes to the benchmark (e.g. --benchmark_filter=jpeg)
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

missing=""
for program in tiff2rgba:libtiff-tools djpeg:libjpeg-turbo-progs pngtopnm:netpbm pdftoppm:poppler-utils \
    exiftool:libimage-exiftool-perl; do
    command -v "${program%%:*}" >/dev/null || missing="$missing ${program#*:}"
done
[ -z "$missing" ] || apt-get install -y $missing >/dev/null

launcher=$(command -v ccache || true) # a second run rebuilds only what changed
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} >/dev/null
# The page helper and the resources' exiftool lie beside the program, as in
# the application; the loader may hand pages to the helper.
cmake --build "$build" -j3 --target convert_bench convertscreen_bench pagehelper >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/convert_bench"

mkdir -p "$data"
echo "== making the documents in $data (kept between runs)"
"$bench" --data="$data" --generate

echo "== page loader and EXIF copy against their peers (best of 3 each; machine: $(nproc) cores)"
uptime
"$bench" --data="$data" --benchmark_counters_tabular=true "$@"

echo "== peak memory of one page (growth against the picture handed back)"
uptime
for page in page20000.tif g4-60000.tif g4-20000.tif; do
    "$bench" --peak-memory="$data/$page"
done

echo "== screen side: 10,000 status lines arriving during a run"
uptime
"$build/bench/convertscreen_bench" --lines=10000 --pace-us=200
"$build/bench/convertscreen_bench" --lines=10000 --pace-us=0
