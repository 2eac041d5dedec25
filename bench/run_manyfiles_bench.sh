#!/bin/sh
# 1,000 generated PDFs of mixed page sizes (office sizes, drawings, posters,
# a few banners and sheets up to 200 in; 1 to 3 pages each), and beside them
# the real manuals (Debian documentation PDFs), through the conversion run,
# the engine table the window's Start calls: page 1 of each into one LZW
# merged TIFF at 72 dpi, against 8 x pdftoppm + tiffcp; and every page of the
# generated ones into one merged PDF, against qpdf --empty --pages. Whole
# processes on both sides, alternating, every page helper counted in the CPU
# time and the PSS; each run's outputs checked before any figure (every page
# there, LZW on every page; the peer's pixel sizes page by page those of ours
# to a pixel, as a box of a fraction of a point is rounded by us and rounded
# up by pdftoppm; the merged PDFs' page sizes the same), or no figure; min and
# median. The figures that count are the peaks of PSS of the process tree
# (goals: 1 GB and 500 MB); the peers' times are set beside for scale. Not
# part of CI.
#   bench/run_manyfiles_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-manyfiles-bench, 2)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-manyfiles-bench}
runs=${2:-2}
peer_packages="poppler-utils libtiff-tools qpdf"
. "$here/bench/peers.sh"

"$bench" --make-mixed "$data/pdfs" 1000
real_documents "$data/real"
out="$data/out"
for src in "$data/pdfs" "$real_set"; do
    files=$(ls "$src"/*.pdf | wc -l)
    samples="$out/samples"
    rm -rf "$out"
    mkdir -p "$out"
    cat "$src"/*.pdf >/dev/null
    echo "== $files PDFs from $(basename "$src") ($(du -sh "$src" | cut -f1)), page 1 of each, 72 dpi, LZW merged TIFF, $runs runs each, alternating"
    load_line
    for run in $(seq "$runs"); do
        rm -rf "$out/ours" "$out/peer" "$out/peer.tif"
        mkdir -p "$out/peer"
        # Each run's outputs: every page there and LZW on both sides, and the
        # peer's pages of the pixel sizes of ours, to a pixel.
        sample ours "tiff_pages_are $out/ours/merged.tif $files LZW" "$bench" --convert \
            "Merge All Documents to a Single Multipages TIFF" 5 72 1 "$out/ours" "$src"
        sample peer "tiff_pages_are $out/peer.tif $files LZW && same_pixel_sizes $out/ours/merged.tif $out/peer.tif" sh -c 'ls "$1"/*.pdf | xargs -P 8 -I{} sh -c "
                pdftoppm -r 72 -f 1 -l 1 -singlefile -tiff -tiffcompression lzw {} \"$2/\$(basename {} .pdf)\"" &&
            tiffcp "$2"/*.tif "$2/../peer.tif"' sh "$src" "$out/peer"
    done
    load_line
    compare_tiffs "$out/ours/merged.tif" "$out/peer.tif"
    summary_head
    summary_row ours "folvane image run (LZW, merged, 72 dpi)"
    summary_row peer "xargs -P 8: pdftoppm -f 1 -l 1 + tiffcp"
    judge ours peer 1 "time (for scale)" 1.0
    scale_ratio ours peer 2 "CPU"
    scale_ratio ours peer 3 "PSS"
    echo "PSS ours, median: $(column_median ours 3) MB (goal <= 1024: $(verdict "$(column_median ours 3)" 1024))"
done

src="$data/pdfs"
pages=0
for f in "$src"/*.pdf; do pages=$((pages + $(pdf_pages "$f"))); done
echo "== every page of the 1,000 generated files ($pages pages) into one merged PDF, $runs runs each, alternating"
load_line
for run in $(seq "$runs"); do
    rm -rf "$out/ourspdf" "$out/qpdf.pdf"
    sample ourspdf "[ \"\$(pdf_pages $out/ourspdf/merged.pdf)\" = $pages ]" "$bench" --convert \
        "Merge All Documents to a Single PDF File" 5 72 all "$out/ourspdf" "$src"
    sample qpdf "[ \"\$(pdf_pages $out/qpdf.pdf)\" = $pages ] && same_page_sizes $out/ourspdf/merged.pdf $out/qpdf.pdf" sh -c 'qpdf --empty --pages "$@" -- "$0"' \
        "$out/qpdf.pdf" "$src"/*.pdf
done
load_line
echo "outputs: $pages pages on both sides, the same page sizes page by page ($(sort -u "$out/ourspdf/merged.pdf.sizes" | wc -l) distinct)"
summary_head
summary_row ourspdf "folvane PDF run (merged)"
summary_row qpdf "qpdf --empty --pages ... --"
scale_ratio ourspdf qpdf 1 "time"
scale_ratio ourspdf qpdf 3 "PSS"
echo "PSS ours, median: $(column_median ourspdf 3) MB (goal <= 500: $(verdict "$(column_median ourspdf 3)" 500))"
