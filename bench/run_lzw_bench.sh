#!/bin/sh
# 36 office pages (text, a picture on every ninth) at 300 dpi into one LZW
# colour merged TIFF through the image run, the engine the window's Start
# calls, beside pdftoppm -tiff + tiffcp on the same PDF: whole processes on
# both sides, the page helpers' memory counted in the PSS. pdftoppm renders on
# one core; it is also run as eight pdftoppm processes over eighths of the
# pages (what a user with eight cores would do), and the faster of the two is
# the peer. Goals: time at most 0.8 times the peer's, CPU time at most 1.2
# times. Not part of CI.
#   bench/run_lzw_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-lzw-bench, 2)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-lzw-bench}
runs=${2:-2}
peer_packages="poppler-utils libtiff-tools"
. "$here/bench/peers.sh"

pages=36
pdf="$data/office$pages.pdf"
"$bench" --make-office "$pdf" "$pages"
out="$data/out"
for run in $(seq "$runs"); do
    rm -rf "$out"
    mkdir -p "$out/serial" "$out/split"
    cat "$pdf" >/dev/null
    run_head "run $run: $(basename "$pdf") ($(du -h "$pdf" | cut -f1)), $pages pages, 300 dpi, LZW colour merged TIFF"
    measure_ours "folvane image run (LZW, merged)" "$out/ours.log" "$bench" --convert \
        "Merge All Documents to a Single Multipages TIFF" 5 300 all "$out/ours" "$pdf"
    measure "$out/serial.log" sh -c 'pdftoppm -r 300 -tiff -tiffcompression lzw "$1" "$2/p" &&
        tiffcp "$2"/p-*.tif "$2/all.tif"' sh "$pdf" "$out/serial"
    serial_ms=$wall_ms serial_cpu=$cpu_ms
    table_row "pdftoppm -tiff lzw + tiffcp" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    # Eight processes, each over its own run of pages; tiffcp takes the pages in order.
    measure "$out/split.log" sh -c 'for k in 0 1 2 3 4 5 6 7; do
            echo $((k * $3 / 8 + 1)) $(((k + 1) * $3 / 8)); done |
        xargs -P 8 -n 2 sh -c "pdftoppm -r 300 -tiff -tiffcompression lzw -f \$0 -l \$1 \"$1\" \"$2/p\"" &&
        tiffcp "$2"/p-*.tif "$2/all.tif"' sh "$pdf" "$out/split" "$pages"
    split_ms=$wall_ms split_cpu=$cpu_ms
    table_row "8 x pdftoppm (page eighths) + tiffcp" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    if [ "$split_ms" -lt "$serial_ms" ]; then peer_ms=$split_ms peer_cpu=$split_cpu peer=split
    else peer_ms=$serial_ms peer_cpu=$serial_cpu peer=serial; fi
    r=$(ratio "$ours_ms" "$peer_ms")
    c=$(ratio "$ours_cpu" "$peer_cpu")
    echo "time ours / faster peer ($peer): $r (goal <= 0.8: $(verdict "$r" 0.8));" \
        "CPU ours / its CPU: $c (goal <= 1.2: $(verdict "$c" 1.2))"
    echo "time ours / single pdftoppm: $(ratio "$ours_ms" "$serial_ms");" \
        "CPU ours / single pdftoppm: $(ratio "$ours_cpu" "$serial_cpu")"
    compare_tiffs "$out/ours/merged.tif" "$out/$peer/all.tif"
done
