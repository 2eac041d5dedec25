#!/bin/sh
# The preview of page 1 of a generated 200-page PDF and of a real manual (a
# Debian documentation PDF of 397 pages) beside pdftoppm -r 72 -f 1 -l 1.
# Cold: a whole process each, start included (ours starts its page helper,
# counted in its CPU time and PSS), alternating, both writing the page as a
# PPM file (pdftoppm's own output; no PNG encoding on either side), each
# output checked for the page's pixel size before any figure; min and median.
# Warm: previews of a helper that keeps the document, per preview, against
# the same page rendered in-process. Not part of CI.
#   bench/run_preview_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-preview-bench, 7)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-preview-bench}
runs=${2:-7}
export QT_QPA_PLATFORM=offscreen
build="$here/build-bench"
for package in poppler-utils; do
    dpkg -s "$package" >/dev/null 2>&1 || apt-get install -y "$package" >/dev/null
done
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target preview_bench pagehelper >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/preview_bench"
. "$here/bench/timing.sh"
. "$here/bench/samples.sh"

mkdir -p "$data"
[ -f "$data/long-200.pdf" ] || "$bench" --generate "$data/long-200.pdf" 200
real_documents "$data/real"
# The size of a PPM file's picture, "width height".
ppm_size() { head -c 64 "$1" | tr '\n' ' ' | awk '{ print $2, $3 }'; }
for pdf in "$data/long-200.pdf" "$real_set/valgrind_manual.pdf"; do
    out="$data/out"
    samples="$out/samples"
    rm -rf "$out"
    mkdir -p "$out"
    cat "$pdf" >/dev/null # in the page cache for both
    pdftoppm -r 72 -f 1 -l 1 -singlefile "$pdf" "$out/expected"
    want=$(ppm_size "$out/expected.ppm")
    echo "== cold preview of page 1 of $(basename "$pdf") ($(pdf_pages "$pdf") pages, $want pixels), $runs runs each, alternating"
    load_line
    for run in $(seq "$runs"); do
        rm -f "$out/ours.ppm" "$out/peer.ppm"
        sample ours "[ \"\$(ppm_size $out/ours.ppm)\" = \"$want\" ]" "$bench" --cold "$pdf" "$out/ours.ppm"
        sample pdftoppm "[ \"\$(ppm_size $out/peer.ppm)\" = \"$want\" ]" \
            pdftoppm -r 72 -f 1 -l 1 -singlefile "$pdf" "$out/peer"
    done
    load_line
    summary_head
    summary_row ours "folvane preview (helper started), PPM"
    summary_row pdftoppm "pdftoppm -r 72 -f 1 -l 1, PPM"
    judge ours pdftoppm 1 "time" 1.0
    judge ours pdftoppm 2 "CPU time" 1.0
    "$bench" --warm "$pdf" 50 | awk '
        /^helper/ { h = $2 } /^in-process/ { p = $2 }
        END { printf "warm preview: helper %.2f ms, in-process %.2f ms, ratio %.2f\n", h, p, h / p }'
done
