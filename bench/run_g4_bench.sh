#!/bin/sh
# Office pages (text on every page, a picture on every ninth) and a real
# 108-page manual (the first 108 pages of a Debian documentation PDF) at
# 300 dpi into one CCITT G4 merged TIFF through the image run, the engine the
# window's Start calls, beside ghostscript's tiffg4 device on the same PDF,
# one rendering thread: whole processes on both sides, alternating, every
# page helper counted in the CPU time and the PSS of the whole process tree.
# Goals: at most 1.5 times gs's time, PSS at most 400 MB. A run whose TIFF
# does not hold every page stops the script before any figure. Not part of CI.
#   bench/run_g4_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-g4-bench, 5)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-g4-bench}
runs=${2:-5}
peer_packages="ghostscript libtiff-tools poppler-utils qpdf"
. "$here/bench/peers.sh"

real_documents "$data/real"
"$bench" --make-office "$data/office108.pdf" 108
qpdf --empty --pages "$real_set/nettle.pdf" 1-108 -- "$data/manual108.pdf"
for pdf in "$data/office108.pdf" "$data/manual108.pdf"; do
    pages=$(pdf_pages "$pdf")
    out="$data/out"
    samples="$out/samples"
    rm -rf "$out"
    mkdir -p "$out"
    cat "$pdf" >/dev/null # the page cache warm alike for everyone
    echo "== $(basename "$pdf") ($(du -h "$pdf" | cut -f1)), $pages pages, 300 dpi, G4 merged TIFF, $runs runs each, alternating"
    load_line
    for run in $(seq "$runs"); do
        rm -rf "$out/ours" "$out/gs.tif"
        sample ours "[ \"\$(tiff_pages $out/ours/merged.tif)\" = $pages ]" "$bench" --convert \
            "Merge All Documents to a Single Multipages TIFF" 4 300 all "$out/ours" "$pdf"
        sample gs "[ \"\$(tiff_pages $out/gs.tif)\" = $pages ]" \
            gs -q -dSAFER -sDEVICE=tiffg4 -r300 -o "$out/gs.tif" "$pdf"
    done
    load_line
    summary_head
    summary_row ours "folvane image run (G4, merged)"
    summary_row gs "gs -sDEVICE=tiffg4 -r300 (1 thread)"
    judge ours gs 1 "time" 1.5
    judge ours gs 2 "CPU time" 1.5
    echo "PSS ours, median: $(column_median ours 3) MB (goal <= 400: $(verdict "$(column_median ours 3)" 400))"
    compare_tiffs "$out/ours/merged.tif" "$out/gs.tif"
done
