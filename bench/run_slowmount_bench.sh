#!/bin/sh
# Documents on a slow mount: each run reads its documents from a FUSE mount
# whose every read is slowed to a network share's pace and bypasses the page
# cache (../shared/tools/slow-mount --direct-io), so a reader sleeps while its
# bytes come. Each case runs as a whole process; its output is checked with
# the poppler, qpdf and libtiff tools before its time is printed. Not part of
# CI.
#   bench/run_slowmount_bench.sh [data folder]   (default: /tmp/folvane-slowmount-bench)
# Needs /dev/fuse; installs the mount tool's Debian packages, fuse3 and
# python3-fusepy, when they are missing (the project itself needs neither).
# FOLVANE_BENCH_BUILD names another build folder (default: build-bench).
#
# The cases: the list takes a 113 KB PDF at 2 KB/s; a merged PDF of a 5 MB
# PDF at 64 KB/s; a merged TIFF of 3 of its pages at 64 KB/s; a merged PDF of
# a 30 MB PDF at 1 MB/s (the digest a PDF run takes of each source at its
# start reads it whole); a merged TIFF of a TIFF page of one 4 MB strip at
# 64 KB/s (a strip is read whole).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-slowmount-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
bench_program=slowmount_bench
. "$here/bench/fusemount.sh"

mkdir -p "$data/src" "$data/out"
"$bench" --make "$data/src" 2>/dev/null | grep '^made'

mounts=""
mount_at() { # rate; sets $point
    point="$data/mnt-$1"
    mkdir -p "$point"
    "$mount_tool" "$data/src" "$point" "$1" --direct-io >/dev/null 2>&1 &
    mounts="$mounts $!:$point"
    await_mount "$point/small.pdf"
}
unmount_all() {
    for entry in $mounts; do
        kill "${entry%%:*}" 2>/dev/null || true
        umount -l "${entry#*:}" 2>/dev/null || true
    done
}
trap unmount_all EXIT

mount_at 2048
slow2k=$point
mount_at 65536
slow64k=$point
mount_at 1048576
slow1m=$point

# case key, its name, the pages expected, its output (empty: the list), then
# the command
run_case() {
    key=$1 name=$2 pages=$3 output=$4
    shift 4
    log="$data/out/$key.log"
    /usr/bin/time -f "%e %U %S" -o "$data/out/$key.time" "$bench" "$@" >"$log" 2>/dev/null || true
    set -- $(cat "$data/out/$key.time")
    wall=$1 cpu=$(echo "$2 + $3" | bc)
    if [ -z "$output" ]; then
        got=$(sed -n 's/^listed .* pages \([0-9]*\)$/\1/p' "$log")
        checked=yes
    elif [ "${output%.tif}" != "$output" ]; then
        got=$(tiffinfo "$output" 2>/dev/null | grep -c '^TIFF Directory' || true)
        checked=yes
    else
        got=$(pdfinfo "$output" 2>/dev/null | sed -n 's/^Pages: *//p')
        checked=$(qpdf --check "$output" >/dev/null 2>&1 && echo yes || echo no)
    fi
    if [ "$got" = "$pages" ] && [ "$checked" = yes ]; then
        printf '%-34s %6s s wall %6s s cpu  %s pages\n' "$name" "$wall" "$cpu" "$got"
    else
        printf '%-34s FAILED (%s pages of %s, checked: %s)\n' "$name" "${got:-no}" "$pages" "$checked"
        grep '^line\|^refused' "$log" | grep -v 'is being Processed' | sed 's/^/    /'
    fi
}

run_case list "list 113 KB at 2 KB/s" 2 "" --list "$slow2k/small.pdf"
run_case book "merged PDF of 5 MB at 64 KB/s" 40 "$data/out/book/All.pdf" \
    --merged-pdf "$data/out/book" "$slow64k/book.pdf" 40
run_case tiff "merged TIFF of 3 pages at 64 KB/s" 3 "$data/out/tiff/All.tif" \
    --merged-tiff "$data/out/tiff" "$slow64k/book.pdf" 3
run_case large "merged PDF of 30 MB at 1 MB/s" 60 "$data/out/large/All.pdf" \
    --merged-pdf "$data/out/large" "$slow1m/large.pdf" 60
run_case strip "merged TIFF of a 4 MB strip at 64 KB/s" 1 "$data/out/strip/All.tif" \
    --merged-tiff "$data/out/strip" "$slow64k/strip.tif" 1
