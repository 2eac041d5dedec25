#!/bin/sh
# Merges 50 JPEG scans at 300 dpi into one PDF under the earlier and the
# current policy of the PDF run, and with img2pdf on the same files: wall time
# and peak memory of each, best of 3. Not part of CI.
#   bench/run_earlierpdf_bench.sh [data folder]   (default: /tmp/folvane-earlierpdf-bench)
# Installs its peer program (img2pdf) when it is missing.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-earlierpdf-bench}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

command -v img2pdf >/dev/null || apt-get install -y img2pdf >/dev/null

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
# The loader reads pages in the page helper, which lies beside the program.
cmake --build "$build" -j3 --target earlierpdf_bench pagehelper qf >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/earlierpdf_bench"

if [ ! -d "$data" ]; then
    echo "== generating 50 scans at 300 dpi in $data (kept between runs)"
    "$bench" --generate "$data"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== 50 JPEGs ($(du -sh "$data" | cut -f1)) to one merged PDF"
for i in 1 2 3 4; do
    cat "$data"/*.jpg >/dev/null # warm the page cache alike for everyone
    # The first run after the page-cache warm-up pays for the last round's
    # writes being flushed: the two policies take turns going first.
    if [ $((i % 2)) -eq 1 ]; then order="earlier current"; else order="current earlier"; fi
    for policy in $order; do
        echo "$policy: $("$bench" --merge "$data" "$out/$policy.pdf" "$policy")"
    done
    start=$(date +%s%N)
    kb=$(/usr/bin/time -f %M img2pdf -o "$out/img2pdf.pdf" "$data"/*.jpg 2>&1 >/dev/null | tail -1)
    end=$(date +%s%N)
    echo "img2pdf: $(( (end - start) / 1000000 )) ms $kb KB"
done
ls -l "$out"
