#!/bin/sh
# A share costs what the root disk costs: a merged TIFF of many PDFs, listed
# first as Load Files lists them and then run as Start runs the list, from a
# FUSE passthrough share (../shared/tools/slow-mount at a rate no disk
# reaches, through the page cache) against the same files on the root disk.
# Each job is a whole process (slowmount_bench --list-then-merged-tiff),
# measured with bench/proctree.py: the processor time of the application and
# of every helper it started, the share's own server apart. The sides take
# turns, FOLVANE_BENCH_ROUNDS rounds (default 3) of FOLVANE_BENCH_FILES files
# (default 50, of 1 to 4 pages each). Each output's pages are counted with
# tiffinfo and the two sides' outputs compared with tiffcmp before the
# figures are printed: the processor time of each side, the share's over the
# root disk's, and how many page helpers the list left that the run took on.
# Not part of CI.
#   bench/run_sharehelpers_bench.sh [data folder]   (default: /tmp/folvane-sharehelpers-bench)
# Needs /dev/fuse; installs the mount tool's Debian packages, fuse3 and
# python3-fusepy, when they are missing (the project itself needs neither).
# FOLVANE_BENCH_BUILD names another build folder (default: build-bench).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-sharehelpers-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
bench_program=slowmount_bench
files=${FOLVANE_BENCH_FILES:-50}
rounds=${FOLVANE_BENCH_ROUNDS:-3}
. "$here/bench/fusemount.sh"

rm -rf "$data/out"
mkdir -p "$data/src" "$data/out" "$data/mnt"
if [ "$(ls "$data/src" | wc -l)" -ne "$files" ]; then
    rm -f "$data/src"/*.pdf
    "$bench" --make-many "$data/src" "$files" | grep '^made'
fi

"$mount_tool" "$data/src" "$data/mnt" 100000000000 >/dev/null 2>&1 &
mount_pid=$!
unmount() {
    kill "$mount_pid" 2>/dev/null || true
    wait "$mount_pid" 2>/dev/null || true
    umount -l "$data/mnt" 2>/dev/null || true
}
trap unmount EXIT
await_mount "$data/mnt/doc-000.pdf"

pages=$(for f in "$data/src"/*.pdf; do pdfinfo "$f" | sed -n 's/^Pages: *//p'; done | paste -sd+ | bc)
# side, its folder; appends "cpu_ms wall_ms carried" to $data/out/<side>.figures
job() {
    side=$1 folder=$2
    out="$data/out/$side"
    line=$(python3 "$here/bench/proctree.py" --log "$data/out/$side.log" -- \
        "$bench" --list-then-merged-tiff "$out" "$folder")
    got=$(tiffinfo "$out/All.tif" 2>/dev/null | grep -c '^TIFF Directory' || true)
    if [ "$got" != "$pages" ]; then
        echo "$side: FAILED ($got pages of $pages)" >&2
        sed 's/^/    /' "$data/out/$side.log" >&2
        exit 1
    fi
    cpu=$(echo "$line" | sed -n 's/.*cpu_ms \([0-9]*\).*/\1/p')
    wall=$(echo "$line" | sed -n 's/.*wall_ms \([0-9]*\).*/\1/p')
    carried=$(sed -n 's/^helpers after the run \([0-9]*\), of them from the list \([0-9]*\)$/\2 of \1/p' \
        "$data/out/$side.log")
    listed=$(sed -n 's/^helpers after the list //p' "$data/out/$side.log")
    echo "$cpu $wall $listed $carried" >>"$data/out/$side.figures"
}

round=0
while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    # The sides take turns at going first.
    if [ $((round % 2)) -eq 1 ]; then order="root share"; else order="share root"; fi
    for side in $order; do
        if [ "$side" = root ]; then job root "$data/src"; else job share "$data/mnt"; fi
    done
    if ! tiffcmp "$data/out/root/All.tif" "$data/out/share/All.tif" >/dev/null 2>&1; then
        echo "round $round: the share's output differs from the root disk's" >&2
        exit 1
    fi
done

for side in root share; do
    while read -r cpu wall listed carried; do
        printf '%-6s %8s ms cpu %8s ms wall  helpers after the list %s, the run took on %s\n' \
            "$side" "$cpu" "$wall" "$listed" "$carried"
    done <"$data/out/$side.figures"
done
root_cpu=$(awk '{ s += $1 } END { print s }' "$data/out/root.figures")
share_cpu=$(awk '{ s += $1 } END { print s }' "$data/out/share.figures")
printf '%d files, %d pages, %d rounds: cpu share/root %s\n' "$files" "$pages" "$rounds" \
    "$(echo "scale=3; $share_cpu / $root_cpu" | bc)"
