#!/bin/sh
# 1,000 generated PDFs of mixed page sizes (office sizes, drawings, posters,
# a few banners and sheets up to 200 in; 1 to 3 pages each) through the
# conversion run, the engine table the window's Start calls: page 1 of each
# into one LZW merged TIFF at 72 dpi, and every page of all of them into one
# merged PDF. The figures that count are the peaks of PSS of the process and
# its page helpers (goals: 1 GB and 500 MB); the peers' times are set beside
# for scale (8 x pdftoppm + tiffcp; qpdf --empty --pages). Not part of CI.
#   bench/run_manyfiles_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-manyfiles-bench, 2)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-manyfiles-bench}
runs=${2:-2}
peer_packages="poppler-utils libtiff-tools qpdf"
. "$here/bench/peers.sh"

src="$data/pdfs"
"$bench" --make-mixed "$src" 1000
out="$data/out"
for run in $(seq "$runs"); do
    rm -rf "$out"
    mkdir -p "$out/peer"
    cat "$src"/*.pdf >/dev/null
    run_head "run $run: $(ls "$src" | wc -l) PDFs ($(du -sh "$src" | cut -f1)), page 1 of each, 72 dpi, LZW merged TIFF"
    measure_ours "folvane image run (LZW, merged, 72 dpi)" "$out/tiff.log" "$bench" --convert \
        "Merge All Documents to a Single Multipages TIFF" 5 72 1 "$out/ours" "$src"
    tiff_pss=$ours_pss
    measure "$out/peer.log" sh -c 'ls "$1"/*.pdf | xargs -P 8 -I{} sh -c "
            pdftoppm -r 72 -f 1 -l 1 -singlefile -tiff -tiffcompression lzw {} \"$2/\$(basename {} .pdf)\"" &&
        tiffcp "$2"/*.tif "$2/../peer.tif"' sh "$src" "$out/peer"
    table_row "xargs -P 8: pdftoppm -f 1 -l 1 + tiffcp" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    echo "PSS ours: $tiff_pss MB (goal <= 1024: $(verdict "$tiff_pss" 1024))"
    compare_tiffs "$out/ours/merged.tif" "$out/peer.tif"

    echo "-- every page of the 1,000 files into one merged PDF"
    table_head
    measure_ours "folvane PDF run (merged)" "$out/pdf.log" "$bench" --convert \
        "Merge All Documents to a Single PDF File" 5 72 all "$out/ourspdf" "$src"
    pdf_pss=$ours_pss
    measure "$out/qpdf.log" sh -c 'qpdf --empty --pages "$@" -- "$0"' "$out/qpdf.pdf" "$src"/*.pdf
    table_row "qpdf --empty --pages ... --" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    echo "PSS ours: $pdf_pss MB (goal <= 500: $(verdict "$pdf_pss" 500))"
    echo "outputs: ours $(pdfinfo "$out/ourspdf/merged.pdf" | awk '/^Pages:/ {print $2}') pages," \
        "$(stat -c %s "$out/ourspdf/merged.pdf") bytes; qpdf" \
        "$(pdfinfo "$out/qpdf.pdf" | awk '/^Pages:/ {print $2}') pages, $(stat -c %s "$out/qpdf.pdf") bytes"
    pdfinfo -f 1 -l 99999 "$out/ourspdf/merged.pdf" | awk '/size:/ {print $4 "x" $6}' >"$out/ours.sizes"
    pdfinfo -f 1 -l 99999 "$out/qpdf.pdf" | awk '/size:/ {print $4 "x" $6}' >"$out/qpdf.sizes"
    if cmp -s "$out/ours.sizes" "$out/qpdf.sizes"; then
        echo "  page by page: the same page sizes ($(sort -u "$out/ours.sizes" | wc -l) distinct)"
    else
        echo "  page by page: page sizes DIFFER (< ours, > qpdf):"
        diff "$out/ours.sizes" "$out/qpdf.sizes" | grep '^[<>]' | head -6 | sed 's/^/    /'
    fi
done
