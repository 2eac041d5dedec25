#!/bin/sh
# The optimizer at level 9 on PDFs of Letter scans at 300 dpi kept as Flate
# pictures (colour and grey, two pages a file, 8 files) and on a real document
# with pictures (Debian's LittleCMS tutorial), beside ghostscript's pdfwrite
# at /ebook, all files at once on both sides (the optimizer takes one file a
# core; gs through xargs -P 8). Whole processes on both sides, alternating:
# the time, CPU time and PSS count every child process (the optimizer
# rewrites each file in a child qf). gs /ebook also downsamples the pictures
# to 150 dpi; it is timed as well with downsampling off (the pictures' size
# kept, as the optimizer keeps them), and the faster of the two is the peer.
# Our outputs are checked first (qpdf --check, the sources' pages and text);
# then min and median over the runs. Goal: at most 2 times the peer's time.
# Not part of CI.
#   bench/run_optimizer_flate_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-optflate-bench, 3)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-optflate-bench}
runs=${2:-3}
peer_packages="ghostscript poppler-utils qpdf liblcms2-dev"
. "$here/bench/optimizer.sh"

src="$data/pdfs"
"$bench" --make-flate "$src" 8
[ -s "$src/lcms-tutorial.pdf" ] || zcat "/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz" >"$src/lcms-tutorial.pdf"
out="$data/out"
series_dir="$data/series"
mkdir -p "$series_dir"
ebook='ls "$1"/*.pdf | xargs -P 8 -I{} sh -c "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite \
    -dPDFSETTINGS=/ebook $3 -sOutputFile=$2/\$(basename {}) {}"'
kept="-dDownsampleColorImages=false -dDownsampleGrayImages=false -dDownsampleMonoImages=false"
# Pages, then each picture's pixel size, colour, depth and filter, as pdfimages lists them.
shape() { echo "$(pages "$1") pages;" \
    "$(pdfimages -list "$1" | awk 'NR > 2 {print $4 "x" $5, $6, $8 "bpc", $9}' | sort | uniq -c | tr -s ' ' | paste -sd';')"; }

rm -rf "$out"
measure "$data/ours.log" "$optimizer" --level 9 "$src" "$out/ours"
[ "$rc" = 0 ] || { echo "the optimizer failed:"; tail -5 "$data/ours.log"; exit 1; }
for f in "$src"/*.pdf; do check_output "$f" "$out/ours/$(basename "$f")" || exit 1; done

series_reset
cat "$src"/*.pdf >/dev/null
for run in $(seq "$runs"); do
    rm -rf "$out"
    mkdir -p "$out/ebook" "$out/full"
    measure "$data/ours.log" "$optimizer" --level 9 "$src" "$out/ours"
    [ "$rc" = 0 ] || { echo "the optimizer failed in run $run"; exit 1; }
    series_add ours
    measure "$data/ebook.log" sh -c "$ebook" sh "$src" "$out/ebook" ""
    series_add ebook
    measure "$data/full.log" sh -c "$ebook" sh "$src" "$out/full" "$kept"
    series_add full
done

echo "== $(ls "$src" | wc -l) PDFs ($(du -sh "$src" | cut -f1)) of Flate pictures and a real document, level 9, $runs runs"
load_line
series_head
series_row ours "folvane optimizer + qf, level 9"
ours_ms=$s_wall
series_row ebook "xargs -P 8: gs pdfwrite /ebook"
ebook_ms=$s_wall
series_row full "xargs -P 8: gs /ebook, size kept"
peer_ms=$ebook_ms
[ "$s_wall" -lt "$peer_ms" ] && peer_ms=$s_wall
r=$(ratio "$ours_ms" "$peer_ms")
echo "median wall ours / faster gs: $r (goal <= 2.0: $(verdict "$r" 2.0)); ours / plain /ebook: $(ratio "$ours_ms" "$ebook_ms")"
echo "outputs (bytes in all): sources $(cat "$src"/*.pdf | wc -c), ours $(cat "$out"/ours/*.pdf | wc -c)," \
    "gs /ebook $(cat "$out"/ebook/*.pdf | wc -c), gs size kept $(cat "$out"/full/*.pdf | wc -c)"
for f in "$src/flate0000.pdf" "$src/flate0001.pdf" "$src/lcms-tutorial.pdf"; do
    b=$(basename "$f")
    echo "  $b source:  $(shape "$f")"
    echo "  $b ours:    $(shape "$out/ours/$b")"
    echo "  $b /ebook:  $(shape "$out/ebook/$b")"
    echo "  $b kept:    $(shape "$out/full/$b")"
done
