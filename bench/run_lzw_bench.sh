#!/bin/sh
# Office pages (text, a picture on every ninth) and a real manual (a Debian
# documentation PDF of 38 pages) at 300 dpi into one LZW colour merged TIFF
# through the image run, the engine the window's Start calls, beside
# pdftoppm -tiff + tiffcp on the same PDF, once as one pdftoppm and once as
# eight over eighths of the pages (what a user with eight cores would do):
# whole processes on every side, alternating, every page helper counted in the
# CPU time and the PSS; each side's TIFF checked for every page before any
# figure; min and median. Goals: time at most 0.8 times the eight pdftoppm's,
# CPU time at most 1.2 times. Not part of CI.
#   bench/run_lzw_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-lzw-bench, 5)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-lzw-bench}
runs=${2:-5}
peer_packages="poppler-utils libtiff-tools"
. "$here/bench/peers.sh"

real_documents "$data/real"
"$bench" --make-office "$data/office36.pdf" 36
for pdf in "$data/office36.pdf" "$real_set/manual.pdf"; do
    pages=$(pdf_pages "$pdf")
    out="$data/out"
    samples="$out/samples"
    rm -rf "$out"
    mkdir -p "$out"
    cat "$pdf" >/dev/null
    echo "== $(basename "$pdf") ($(du -h "$pdf" | cut -f1)), $pages pages, 300 dpi, LZW colour merged TIFF, $runs runs each, alternating"
    load_line
    for run in $(seq "$runs"); do
        rm -rf "$out/ours" "$out/serial" "$out/split"
        mkdir -p "$out/serial" "$out/split"
        sample ours "[ \"\$(tiff_pages $out/ours/merged.tif)\" = $pages ]" "$bench" --convert \
            "Merge All Documents to a Single Multipages TIFF" 5 300 all "$out/ours" "$pdf"
        sample serial "[ \"\$(tiff_pages $out/serial/all.tif)\" = $pages ]" sh -c '
            pdftoppm -r 300 -tiff -tiffcompression lzw "$1" "$2/p" && tiffcp "$2"/p-*.tif "$2/all.tif"' \
            sh "$pdf" "$out/serial"
        # Eight processes, each over its own run of pages; tiffcp takes the pages in order.
        sample split "[ \"\$(tiff_pages $out/split/all.tif)\" = $pages ]" sh -c 'for k in 0 1 2 3 4 5 6 7; do
                echo $((k * $3 / 8 + 1)) $(((k + 1) * $3 / 8)); done |
            xargs -P 8 -n 2 sh -c "pdftoppm -r 300 -tiff -tiffcompression lzw -f \$0 -l \$1 \"$1\" \"$2/p\"" &&
            tiffcp "$2"/p-*.tif "$2/all.tif"' sh "$pdf" "$out/split" "$pages"
    done
    load_line
    summary_head
    summary_row ours "folvane image run (LZW, merged)"
    summary_row serial "pdftoppm -tiff lzw + tiffcp"
    summary_row split "8 x pdftoppm (page eighths) + tiffcp"
    judge ours split 1 "time" 0.8
    judge ours split 2 "CPU time" 1.2
    judge ours serial 1 "time (for scale)" 1.0
    compare_tiffs "$out/ours/merged.tif" "$out/split/all.tif"
done
