#!/bin/sh
# Every run on a quiet machine, then on a busy one, as whole processes: the
# conversion list's load of 100 office PDFs, a 108-page PDF into one G4 TIFF,
# 47 PDFs merged into one PDF and stamped with Bates numbers, and 300 PDFs
# dropped into a hot folder. Busy: the run niced (10) among BUSY CPU-bound
# processes per core (default 8, the load the failures were seen under). What
# each run made (rows, page counts, lines, each output's pages, pixel sizes
# and text) must be the same on both machines: the figures are printed only
# when it is, with the time each took and the load it ran under. Not part of
# CI.
#   bench/run_busy_machine_bench.sh [data folder] [busy per core]
#   (defaults: /tmp/folvane-busy-bench, 8)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-busy-bench}
per_core=${2:-8}
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen
for package in poppler-utils qpdf; do
    dpkg -s "$package" >/dev/null 2>&1 || apt-get install -y "$package" >/dev/null
done
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target busymachine_bench pagehelper qf >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/busymachine_bench"
mkdir -p "$data"
"$bench" --make "$data" >/dev/null

busy=""
start_busy() {
    for _ in $(seq 1 $((per_core * $(nproc)))); do
        sh -c 'while :; do :; done' &
        busy="$busy $!"
    done
    sleep 2
}
end_busy() {
    [ -n "$busy" ] && kill $busy 2>/dev/null
    wait 2>/dev/null || true
    busy=""
}
trap end_busy EXIT INT TERM

# One run on both machines: $1 its name, then the bench's arguments.
both() {
    name=$1
    shift
    "$bench" "$@" >"$data/$name.quiet" 2>/dev/null
    start_busy
    load=$(cut -d' ' -f1 /proc/loadavg)
    nice -n 10 "$bench" "$@" >"$data/$name.busy" 2>/dev/null
    end_busy
    quiet_s=$(awk '/^seconds/ {print $2}' "$data/$name.quiet")
    busy_s=$(awk '/^seconds/ {print $2}' "$data/$name.busy")
    grep -v '^seconds' "$data/$name.quiet" >"$data/$name.quiet.made"
    grep -v '^seconds' "$data/$name.busy" >"$data/$name.busy.made"
    if ! cmp -s "$data/$name.quiet.made" "$data/$name.busy.made"; then
        echo "$name: the busy machine made something else (< quiet, > busy):"
        diff "$data/$name.quiet.made" "$data/$name.busy.made" | grep '^[<>]' | head -10
        exit 1
    fi
    printf '%-12s %3s outputs %4s lines   quiet %7s s   busy %7s s (load %s)   the same\n' "$name" \
        "$(grep -c '^output' "$data/$name.busy.made")" "$(grep -c '^line\|^note' "$data/$name.busy.made")" \
        "$quiet_s" "$busy_s" "$load"
}

echo "== the same outputs and lines on a quiet and a busy machine ($per_core CPU-bound processes per core, nice 10)"
both list --list "$data"
grep -q '^listed 100 of 100$' "$data/list.busy.made" || { echo "list: not every PDF was listed"; exit 1; }
both merged-tiff --merged-tiff "$data" "$data/out-tiff"
grep -q '^output All.tif pages 108 ' "$data/merged-tiff.busy.made" || { echo "merged TIFF: not 108 pages"; exit 1; }
both merged-pdf --merged-pdf "$data" "$data/out-pdf"
grep -q '^output All.pdf pages ' "$data/merged-pdf.busy.made" || { echo "merged PDF: not written"; exit 1; }
both bates --bates "$data" "$data/out-bates"
[ "$(grep -c '^output ' "$data/bates.busy.made")" = 47 ] || { echo "Bates: not 47 copies"; exit 1; }
both hot-folder --hot-folder "$data" "$data/out-hot"
grep -q '^dropped 300 left 0$' "$data/hot-folder.busy.made" || { echo "hot folder: PDFs left"; exit 1; }
