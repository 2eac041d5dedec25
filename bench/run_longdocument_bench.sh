#!/bin/sh
# A long document whose every page carries its own box and resources
# (tests/support/longpdf.h, the page tree one node, its objects in object
# streams), of 20,000 and of 100,000 pages, converted at 72 dpi into an LZW
# TIFF by the hot folder (peers_bench --hot-burst) and by the merged TIFF of
# the Control Center (peers_bench --convert), whole processes with every page
# helper counted, beside pdftoppm -r 72 -tiff -tiffcompression lzw over the
# same pages at equal parallelism: as many processes as the run's render
# threads, each a run of pages. Each side's output is checked before any
# figure (tiffinfo: every page, its pixel size, LZW). Goal: ours at most 3
# times pdftoppm's time, and the 100,000-page file at the same rate per page
# as the 20,000-page one. Not part of CI.
#   bench/run_longdocument_bench.sh [data folder] [runs] [page counts]
#   (defaults: /tmp/folvane-longdocument-bench, 1, "20000 100000")
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-longdocument-bench}
runs=${2:-1}
counts=${3:-20000 100000}
peer_packages="poppler-utils libtiff-tools qpdf"
. "$here/bench/peers.sh"

# The runs draw pages on as many threads as the machine has cores, eight at most.
threads=$(nproc)
[ "$threads" -le 8 ] || threads=8
out="$data/out"
samples="$out/samples"
# Whether every TIFF of folder $1 is $2 pages of 612 x 792 pixels, LZW.
all_pages() {
    for tif in "$1"/*.tif; do
        tiff_pages_are "$tif" "$2" LZW || return 1
        [ "$(tiffshape "$tif" | awk '$1 != "612x792"' | wc -l)" = 0 ] || return 1
    done
}
for pages in $counts; do
    staging="$data/long-$pages"
    pdf="$staging/long-$pages.pdf"
    [ -f "$pdf" ] || { mkdir -p "$staging" && "$bench" --make-long "$pdf" "$pages"; }
    rm -rf "$out"
    mkdir -p "$out"
    cat "$pdf" >/dev/null
    echo "== $(basename "$pdf") ($(du -h "$pdf" | cut -f1)), $pages pages, 72 dpi, LZW, $runs runs each, alternating; pdftoppm in $threads processes"
    load_line
    for run in $(seq "$runs"); do
        rm -rf "$out/hot" "$out/save" "$out/merged" "$out/peer"
        mkdir -p "$out/peer"
        sample hot "all_pages $out/save $pages" "$bench" --hot-burst "$staging" "$out/hot" "$out/save" LZW 72
        sample merged "all_pages $out/merged $pages" "$bench" --convert \
            "Merge All Documents to a Single Multipages TIFF" 5 72 all "$out/merged" "$pdf"
        # One process for each run of pages; every page its own LZW TIFF.
        sample peer "[ \$(ls $out/peer | wc -l) = $pages ] && tiff_pages_are $out/peer/p-$(printf '%0*d' ${#pages} 1).tif 1 LZW" \
            sh -c 'for k in $(seq 0 $(($4 - 1))); do echo $((k * $3 / $4 + 1)) $(((k + 1) * $3 / $4)); done |
            xargs -P "$4" -n 2 sh -c "pdftoppm -r 72 -tiff -tiffcompression lzw -f \$0 -l \$1 \"$1\" \"$2/p\""' \
            sh "$pdf" "$out/peer" "$pages" "$threads"
    done
    load_line
    summary_head
    summary_row hot "folvane hot folder"
    summary_row merged "folvane merged TIFF"
    summary_row peer "pdftoppm -r 72 -tiff, $threads processes"
    judge hot peer 1 "time, hot folder:" 3.0
    judge merged peer 1 "time, merged TIFF:" 3.0
    judge hot peer 2 "CPU time, hot folder:" 3.0
    for side in hot merged peer; do
        echo "$side: $(awk -v p="$pages" -v ms="$(column_median "$side" 2)" 'BEGIN { printf "%.2f", ms / p }') CPU ms a page, $(awk -v p="$pages" -v ms="$(column_median "$side" 1)" 'BEGIN { printf "%.2f", ms / p }') ms a page (medians)"
    done
done
