#!/bin/sh
# The optimizer at level 9 on PDFs of Letter scans at 300 dpi kept as Flate
# pictures (colour and grey, two pages a file), beside ghostscript's pdfwrite
# at /ebook, both over 8 files at once (the optimizer takes one file per core;
# gs through xargs -P 8). Whole processes on both sides: the time, CPU time and
# PSS count every child process (the optimizer may rewrite each file in a
# child qf process). gs /ebook also downsamples the pictures to 150 dpi; it is
# timed as well with downsampling off (the pictures' size kept, as the
# optimizer keeps them), and the faster of the two is the peer. Goal: at most
# 2 times the peer's time. Not part of CI.
#   bench/run_optimizer_flate_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-optflate-bench, 2)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-optflate-bench}
runs=${2:-2}
peer_packages="ghostscript poppler-utils"
. "$here/bench/peers.sh"

src="$data/pdfs"
"$bench" --make-flate "$src" 8
out="$data/out"
ebook='ls "$1"/*.pdf | xargs -P 8 -I{} sh -c "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite \
    -dPDFSETTINGS=/ebook $3 -sOutputFile=$2/\$(basename {}) {}"'
# Pages, then each picture's pixel size, colour, depth and filter, as pdfimages lists them.
shape() { echo "$(pdfinfo "$1" | awk '/^Pages:/ {print $2}') pages;" \
    "$(pdfimages -list "$1" | awk 'NR > 2 {print $4 "x" $5, $6, $8 "bpc", $9}' | sort | uniq -c | tr -s ' ' | paste -sd';')"; }
for run in $(seq "$runs"); do
    rm -rf "$out"
    mkdir -p "$out/ebook" "$out/full"
    cat "$src"/*.pdf >/dev/null
    run_head "run $run: $(ls "$src" | wc -l) PDFs ($(du -sh "$src" | cut -f1)) of Flate pictures, level 9"
    measure_ours "folvane optimizer, level 9" "$out/ours.log" "$bench" --optimize 9 "$src" "$out/ours"
    measure "$out/ebook.log" sh -c "$ebook" sh "$src" "$out/ebook" ""
    ebook_ms=$wall_ms
    table_row "xargs -P 8: gs pdfwrite /ebook" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    measure "$out/full.log" sh -c "$ebook" sh "$src" "$out/full" \
        "-dDownsampleColorImages=false -dDownsampleGrayImages=false -dDownsampleMonoImages=false"
    table_row "xargs -P 8: gs /ebook, pictures' size kept" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    peer_ms=$ebook_ms
    [ "$wall_ms" -lt "$peer_ms" ] && peer_ms=$wall_ms
    r=$(ratio "$ours_ms" "$peer_ms")
    echo "time ours / faster gs: $r (goal <= 2.0: $(verdict "$r" 2.0)); ours / plain /ebook: $(ratio "$ours_ms" "$ebook_ms")"
    echo "outputs (bytes in all): sources $(cat "$src"/*.pdf | wc -c), ours $(cat "$out"/ours/*.pdf | wc -c)," \
        "gs /ebook $(cat "$out"/ebook/*.pdf | wc -c), gs size kept $(cat "$out"/full/*.pdf | wc -c)"
    for f in "$src/flate0000.pdf" "$src/flate0001.pdf"; do
        b=$(basename "$f")
        echo "  $b source:  $(shape "$f")"
        echo "  $b ours:    $(shape "$out/ours/$b")"
        echo "  $b /ebook:  $(shape "$out/ebook/$b")"
        echo "  $b kept:    $(shape "$out/full/$b")"
    done
done
