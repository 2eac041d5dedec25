#!/bin/sh
# 108 office pages (text on every page, a picture on every ninth) at 300 dpi
# into one CCITT G4 merged TIFF through the image run, the engine the window's
# Start calls, beside ghostscript's tiffg4 device on the same PDF: whole
# processes on both sides, the page helpers' memory counted in the PSS. Goal:
# at most 1.5 times gs's time, PSS at most 400 MB. Ghostscript renders on one
# core by default; it is also timed with eight rendering threads (bands), and
# the faster of the two is the peer. Not part of CI.
#   bench/run_g4_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-g4-bench, 2)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-g4-bench}
runs=${2:-2}
peer_packages="ghostscript libtiff-tools"
. "$here/bench/peers.sh"

pdf="$data/office108.pdf"
"$bench" --make-office "$pdf" 108
out="$data/out"
for run in $(seq "$runs"); do
    rm -rf "$out"
    mkdir -p "$out"
    cat "$pdf" >/dev/null # the page cache warm alike for everyone
    run_head "run $run: $(basename "$pdf") ($(du -h "$pdf" | cut -f1)), 108 pages, 300 dpi, G4 merged TIFF"
    measure_ours "folvane image run (G4, merged)" "$out/ours.log" "$bench" --convert \
        "Merge All Documents to a Single Multipages TIFF" 4 300 all "$out/ours" "$pdf"
    measure "$out/gs1.log" gs -q -dSAFER -sDEVICE=tiffg4 -r300 -o "$out/gs.tif" "$pdf"
    gs1_ms=$wall_ms
    table_row "gs -sDEVICE=tiffg4 -r300" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    measure "$out/gs8.log" gs -q -dSAFER -sDEVICE=tiffg4 -r300 -dNumRenderingThreads=8 -dMaxBitmap=0 \
        -dBandHeight=256 -o "$out/gs8.tif" "$pdf"
    table_row "gs tiffg4, 8 rendering threads (bands)" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    peer_ms=$gs1_ms
    [ "$wall_ms" -lt "$peer_ms" ] && peer_ms=$wall_ms
    r=$(ratio "$ours_ms" "$peer_ms")
    echo "time ours / faster gs: $r (goal <= 1.5: $(verdict "$r" 1.5));" \
        "PSS ours: $ours_pss MB (goal <= 400: $(verdict "$ours_pss" 400))"
    compare_tiffs "$out/ours/merged.tif" "$out/gs.tif"
done
