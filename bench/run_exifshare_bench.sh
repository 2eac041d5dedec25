#!/bin/sh
# The EXIF copy of pictures of many small parts from a share: a JPEG run that
# keeps its source's EXIF data takes each picture from the root disk and then
# from a FUSE mount that passes the same files through at once
# (../shared/tools/slow-mount at an unbounded rate), each run a whole
# process. exiftool reads a local source by its name; of a share's it reads
# the small local copy the run makes of it through the file-call helper
# (src/platform/exifsource.h). Each output is checked before any figure is
# printed: it must carry the source's EXIF data, and the share's output the
# same EXIF data as the root disk's. Not part of CI.
#   bench/run_exifshare_bench.sh [data folder]   (default: /tmp/folvane-exifshare-bench)
# Needs /dev/fuse; installs the mount tool's Debian packages, fuse3 and
# python3-fusepy, when they are missing (the project itself needs neither).
# FOLVANE_BENCH_BUILD names another build folder (default: build-bench);
# FOLVANE_SLOW_MOUNT another mount tool.
#
# The pictures (slowmount_bench --make-parts): fill.jpg, 2,000,000 fill
# bytes before its EXIF segment; chunks.png, 1,000,000 empty chunks before
# its EXIF chunk; dirs.tif, a page and 70,000 chained directories;
# segments.jpg, 1,000,000 empty segments before its EXIF segment; app1.jpg,
# its EXIF segment 1,000 times. And pictures whose walk jumps, read in
# blocks all the same: idat48.png and idat20.png, 48 and 20 MB of picture
# data in libpng's 8 KB chunks, the EXIF chunk after them; backdirs.tif, a
# page with an EXIF directory, then 70,000 directories each laid before the
# last; apart.tif, a page, then 60,000 values in turn in two places 2 MB
# apart; emptyidat.png, 1,000,000 empty chunks of picture data. The share's
# row ends with its wall time over the root disk's.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-exifshare-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
bench_program=slowmount_bench
. "$here/bench/fusemount.sh"

mkdir -p "$data/src" "$data/out"
"$bench" --make-parts "$data/src" 2>/dev/null | grep '^made'

point="$data/mnt"
mkdir -p "$point"
"$mount_tool" "$data/src" "$point" 1000000000000 >/dev/null 2>&1 &
mount_pid=$!
unmount() {
    kill "$mount_pid" 2>/dev/null || true
    umount -l "$point" 2>/dev/null || true
}
trap unmount EXIT
await_mount "$point/fill.jpg"

# EXIF data of an output, as exiftool lists it.
exif_of() { exiftool -a -G1 -s -exif:all "$1" 2>/dev/null; }

echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-13s %-6s %9s %9s   %-30s %s\n' picture from "wall s" "cpu s" "checked" "share/root"
for picture in fill.jpg chunks.png dirs.tif segments.jpg app1.jpg idat48.png idat20.png backdirs.tif \
    apart.tif emptyidat.png; do
    stem=${picture%.*}
    for from in root share; do
        if [ "$from" = root ]; then file="$data/src/$picture"; else file="$point/$picture"; fi
        out="$data/out/$stem-$from"
        /usr/bin/time -f "%e %U %S" -o "$out.time" "$bench" --jpeg-exif "$out" "$file" >"$out.log" 2>/dev/null || true
        set -- $(cat "$out.time")
        wall=$1 cpu=$(echo "$2 + $3" | bc)
        output="$out/$stem.JPG"
        if [ ! -f "$output" ]; then
            checked="FAILED: no output"
        elif [ "$(exiftool -s3 -Make "$output")" != "Bench Cam" ]; then
            checked="FAILED: no EXIF data"
        elif grep -q 'was kept without' "$out.log"; then
            checked="FAILED: $(grep 'was kept without' "$out.log")"
        elif [ "$from" = share ] && [ "$(exif_of "$output")" != "$(exif_of "$data/out/$stem-root/$stem.JPG")" ]; then
            checked="FAILED: not the root disk's EXIF data"
        else
            checked="same EXIF data as the source's"
        fi
        ratio=
        if [ "$from" = root ]; then
            root_wall=$wall
        elif [ "$(echo "$root_wall > 0" | bc)" = 1 ]; then
            ratio=$(echo "scale=2; $wall / $root_wall" | bc)
        fi
        if [ "${checked#FAILED}" = "$checked" ]; then
            printf '%-13s %-6s %9s %9s   %-30s %s\n' "$picture" "$from" "$wall" "$cpu" "$checked" "$ratio"
        else
            printf '%-13s %-6s   %s\n' "$picture" "$from" "$checked"
            sed 's/^/    /' "$out.log"
        fi
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
