#!/bin/sh
# Pages that are slow to draw, each drawn alone by the merged TIFF run
# (peers_bench --convert: a whole process, its page helper drawing the page
# within the processor time the page is given) beside pdftoppm on the same
# page, at 72 and 300 dpi: a slide's page whose picture with a soft mask of
# 128 million samples is drawn 1, 10 and 60 times, pages of forms that draw
# forms (10^5 and 10^6 forms drawn), content that paints much of the page with each few bytes, a
# plotter's line drawing, scans, and the pages of real manuals. Each side's
# output is checked (one page, ours of pdftoppm's pixel size within a pixel)
# before its figure; a page ours gives up shows its line and the CPU time it
# took to. The verdict: every page that pdftoppm draws within 30 CPU-s is
# drawn by ours, none given up; and ours' CPU time beside pdftoppm's. Not
# part of CI.
#   bench/run_drawingtime_bench.sh [data folder]   (default: /tmp/folvane-drawingtime-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-drawingtime-bench}
peer_packages="poppler-utils libtiff-tools"
. "$here/bench/peers.sh"

pages="$data/pages"
mkdir -p "$pages"
made() { [ -f "$pages/$1" ] || "$bench" "$2" "$pages/$1" "$3" ${4:+"$4"}; }
for draws in 1 10 60; do made "masked-$draws.pdf" --make-masked "$draws"; done
for depth in 6 7; do made "forms-$depth.pdf" --make-forms "$depth"; done
made fills-1mb.pdf --make-painted fills 1
made strokes-2mb.pdf --make-painted strokes 2
made text-5mb.pdf --make-painted text 5
made drawing-20mb.pdf --make-drawing 20
[ -d "$pages/scans" ] || "$bench" --make-scans "$pages/scans"
real_documents "$data/real"

# The width and height of a PPM file's picture.
ppm_size() { head -c 64 "$1" | tr '\n' ' ' | awk '{ print $2 "x" $3 }'; }
tiff_size() { tiffshape "$1" | awk 'NR == 1 { print $1 }'; }
same_size() {
    echo "$1 $2" | tr 'x' ' ' | awk '{ d1 = $1 - $3; d2 = $2 - $4; exit !(d1 * d1 <= 1 && d2 * d2 <= 1) }'
}
cpu_s() { awk -v ms="$1" 'BEGIN { printf "%.1f", ms / 1000 }'; }

out="$data/out"
rows="$data/rows"
: >"$rows"
printf '%-28s %5s %12s %12s  %s\n' "page" "dpi" "pdftoppm s" "ours s" "ours"
# One page of a PDF at one resolution, both sides, one row.
page_row() {
    pdf=$1 page=$2 dpi=$3
    rm -rf "$out"
    mkdir -p "$out/ours"
    measure "$out/peer.log" pdftoppm -r "$dpi" -f "$page" -l "$page" -singlefile "$pdf" "$out/peer"
    [ "$rc" = 0 ] || { echo "pdftoppm failed on $pdf page $page"; exit 1; }
    peer_cpu=$cpu_ms
    want=$(ppm_size "$out/peer.ppm")
    measure "$out/ours.log" "$bench" --convert "Merge All Documents to a Single Multipages TIFF" 1 "$dpi" \
        "$page" "$out/ours" "$pdf"
    ours_cpu=$cpu_ms
    # A page given up leaves the merged file without it, and says why.
    if [ "$rc" = 0 ] && [ "$(tiff_pages "$out/ours/merged.tif")" = 1 ]; then
        got=$(tiff_size "$out/ours/merged.tif")
        # The same size but for the rounding of a fraction of a pixel.
        same_size "$got" "$want" || { echo "ours $got, pdftoppm $want: $pdf page $page"; exit 1; }
        outcome=drawn
    else
        why=$(grep -m1 -i 'too long\|memory\|cannot\|damaged' "$out/ours.log" | cut -c1-90)
        [ -n "$why" ] || { echo "ours wrote no page and said nothing: $pdf page $page"; exit 1; }
        outcome="not drawn: $why"
    fi
    name="$(basename "$pdf" .pdf)"
    [ "$page" = 1 ] || name="$name p$page"
    printf '%-28s %5s %12s %12s  %s\n' "$name" "$dpi" "$(cpu_s "$peer_cpu")" "$(cpu_s "$ours_cpu")" "$outcome"
    echo "$peer_cpu $ours_cpu $outcome" >>"$rows"
}

load_line
for dpi in 72 300; do
    for pdf in "$pages"/*.pdf "$pages"/scans/*.pdf; do
        page_row "$pdf" 1 "$dpi"
    done
    # Real pages: the first ten of each manual.
    for pdf in "$real_set"/*.pdf; do
        for page in $(seq 1 "$(pdf_pages "$pdf" | awk '{ print ($1 < 10 ? $1 : 10) }')"); do
            page_row "$pdf" "$page" "$dpi"
        done
    done
done
load_line
awk '$1 <= 30000 { within++; if ($3 != "drawn") lost++ }
     $1 >= 1000 && $1 <= 30000 { n++; r = $2 / $1; if (r > most) most = r; sum += r }
     END { printf "pages pdftoppm draws within 30 CPU-s: %d, of them given up by ours: %d (goal 0: %s)\n",
                  within, lost, lost == 0 ? "met" : "MISSED";
           if (n) printf "ours / pdftoppm CPU time over the %d of them that take pdftoppm 1 s or more: mean %.2f, most %.2f\n", n, sum / n, most }' "$rows"
awk '$1 > 30000 { n++; if ($3 != "drawn") lost++ }
     END { printf "pages pdftoppm takes longer than 30 CPU-s for: %d, given up by ours: %d\n", n, lost }' "$rows"
