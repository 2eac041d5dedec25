#!/bin/sh
# The automator's hot folder, driven as the window's Start drives it (its
# options at 300 dpi CCITT G4, the application's TIFF writer, the loop's own
# timing), against ghostscript's tiffg4 device running 8 files at once
# (xargs -P 8) over the same PDFs: 40 generated office PDFs (220 pages), then
# five real manuals (Debian documentation PDFs, 135 pages). Whole processes
# on both sides, alternating, from the files' drop (ours: the process starts,
# starts the loop and renames them all into the hot folder) to the last TIFF,
# every page helper counted in the CPU time and the PSS; each side's TIFFs
# checked for every page before any figure; min and median. Then the
# generated files arrive one at a time and each delay from arrival to TIFF is
# set beside that file's conversion alone. Goals: time at most 1.0 times the
# peer's, arrival to TIFF median at most 1.5 s beyond the file's own
# conversion, PSS at most 600 MB. Not part of CI.
#   bench/run_hotfolder_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-hotfolder-bench, 3)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-hotfolder-bench}
runs=${2:-3}
peer_packages="ghostscript poppler-utils libtiff-tools"
. "$here/bench/peers.sh"

"$bench" --make-set "$data/pdfs" 40
real_documents "$data/real"
mkdir -p "$data/manuals"
for name in crc_doc.1.0.pdf fontconfig_user.pdf shared_mime_info_spec.pdf libtasn1.pdf manual.pdf; do
    cp "$real_set/$name" "$data/manuals/$name"
done
# Whether every PDF of folder $1 has its TIFF in folder $2, with every page.
all_converted() {
    for f in "$1"/*.pdf; do
        [ "$(tiff_pages "$2/$(basename "$f" .pdf).tif")" = "$(pdf_pages "$f")" ] || return 1
    done
}
out="$data/out"
for src in "$data/pdfs" "$data/manuals"; do
    samples="$out/samples"
    rm -rf "$out"
    mkdir -p "$out"
    cat "$src"/*.pdf >/dev/null
    pages=0
    for f in "$src"/*.pdf; do pages=$((pages + $(pdf_pages "$f"))); done
    echo "== $(ls "$src" | wc -l) PDFs from $(basename "$src") ($(du -sh "$src" | cut -f1)), $pages pages, 300 dpi G4, dropped at once, $runs runs each, alternating"
    load_line
    for run in $(seq "$runs"); do
        rm -rf "$out/hot" "$out/ours" "$out/peer"
        mkdir -p "$out/peer"
        sample ours "all_converted $src $out/ours" "$bench" --hot-burst "$src" "$out/hot" "$out/ours" "CCITT G4"
        sample peer "all_converted $src $out/peer" sh -c 'ls "$1"/*.pdf | xargs -P 8 -I{} sh -c "
            gs -q -dSAFER -sDEVICE=tiffg4 -r300 -o \"$2/\$(basename {} .pdf).tif\" {}"' sh "$src" "$out/peer"
    done
    load_line
    summary_head
    summary_row ours "folvane hot folder, all dropped at once"
    summary_row peer "xargs -P 8 gs -sDEVICE=tiffg4 -r300"
    judge ours peer 1 "time" 1.0
    judge ours peer 2 "CPU time" 1.0
    echo "PSS ours, median: $(column_median ours 3) MB (goal <= 600: $(verdict "$(column_median ours 3)" 600))"
    grep arrival "$samples/ours.log" | sed 's/^/  burst: /'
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
done

echo "-- the generated files arriving one at a time (each once the one before is done, 0.3 to 1.8 s later)"
load_line
measure "$out/spaced.log" "$bench" --hot-spaced "$data/pdfs" "$out/hot" "$out/spaced"
[ "$rc" = 0 ] || { echo "the spaced run failed:"; cat "$out/spaced.log"; exit 1; }
sed 's/^/  /' "$out/spaced.log"
beyond=$(awk '/^beyond_own/ {print $2}' "$out/spaced.log")
echo "  median beyond own conversion: $beyond ms (goal <= 1500: $(verdict "$beyond" 1500))"
echo "  PSS of that process (it also converts each file alone): $pss_mb MB"
