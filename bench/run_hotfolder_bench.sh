#!/bin/sh
# The automator's hot folder, driven as the window's Start drives it (its
# options at 300 dpi LZW, the application's TIFF writer, the loop's own
# timing), against a shell loop of pdftoppm -tiff + tiffcp running 8 files at
# once (xargs -P 8) over the same 40 office PDFs (220 pages). Whole processes
# on both sides, from the files' drop (ours: the process starts, starts the
# loop and renames all 40 into the hot folder) to the last TIFF; the page
# helpers' memory counted in the PSS. Then the same files arrive one at a time
# and each delay from arrival to TIFF is set beside that file's conversion
# alone. Goals: time at most 1.0 times the loop's, arrival to TIFF median at
# most 1.5 s beyond the file's own conversion, PSS at most 600 MB. Not part of CI.
#   bench/run_hotfolder_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-hotfolder-bench, 2)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-hotfolder-bench}
runs=${2:-2}
peer_packages="poppler-utils libtiff-tools"
. "$here/bench/peers.sh"

src="$data/pdfs"
"$bench" --make-set "$src" 40
out="$data/out"
for run in $(seq "$runs"); do
    rm -rf "$out"
    mkdir -p "$out/peer"
    cat "$src"/*.pdf >/dev/null
    run_head "run $run: $(ls "$src" | wc -l) PDFs ($(du -sh "$src" | cut -f1)), 220 pages, 300 dpi LZW"
    measure_ours "folvane hot folder, 40 dropped at once" "$out/ours.log" "$bench" --hot-burst "$src" \
        "$out/hot" "$out/ours"
    measure "$out/peer.log" sh -c 'ls "$1"/*.pdf | xargs -P 8 -I{} sh -c "
            name=\$(basename {} .pdf)
            pdftoppm -r 300 -tiff -tiffcompression lzw {} \"$2/\$name\" &&
            tiffcp \"$2/\$name\"-*.tif \"$2/\$name.tif\" && rm -f \"$2/\$name\"-*.tif"' sh "$src" "$out/peer"
    table_row "xargs -P 8: pdftoppm -tiff lzw + tiffcp" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    r=$(ratio "$ours_ms" "$wall_ms")
    echo "time ours / loop: $r (goal <= 1.0: $(verdict "$r" 1.0)); PSS ours: $ours_pss MB" \
        "(goal <= 600: $(verdict "$ours_pss" 600))"
    grep arrival "$out/ours.log" | sed 's/^/  burst: /'
    same=0 differ=0
    for f in "$src"/*.pdf; do
        name=$(basename "$f" .pdf)
        if [ "$(tiffshape "$out/ours/$name.tif")" = "$(tiffshape "$out/peer/$name.tif")" ]; then
            same=$((same + 1))
        else
            differ=$((differ + 1))
            [ "$differ" -le 2 ] && compare_tiffs "$out/ours/$name.tif" "$out/peer/$name.tif"
        fi
    done
    echo "outputs: $same files of the same pages, pixel sizes, compression and depth; $differ differ"
    echo "  ours: $(cat "$out"/ours/*.tif | wc -c) bytes in all, peer $(cat "$out"/peer/*.tif | wc -c)"
    echo "  e.g. ours: $(tiffsummary "$out/ours/doc0009.tif")"
    echo "       peer: $(tiffsummary "$out/peer/doc0009.tif")"

    echo "-- arrivals one at a time (each once the one before is done, 0.3 to 1.8 s later)"
    measure "$out/spaced.log" "$bench" --hot-spaced "$src" "$out/hot" "$out/spaced"
    [ "$rc" = 0 ] || { echo "the spaced run failed:"; cat "$out/spaced.log"; exit 1; }
    sed 's/^/  /' "$out/spaced.log"
    beyond=$(awk '/^beyond_own/ {print $2}' "$out/spaced.log")
    echo "  median beyond own conversion: $beyond ms (goal <= 1500: $(verdict "$beyond" 1500))"
    echo "  PSS of that process (it also converts each file alone): $pss_mb MB"
done
