#!/bin/sh
# The EXIF copy of pictures of many small parts from a share: a JPEG run that
# keeps its source's EXIF data takes each picture from the root disk and then
# from a FUSE mount that passes the same files through at once
# (../shared/tools/slow-mount at an unbounded rate), each run a whole
# process, measured by bench/proctree.py (wall and processor time, the peak
# PSS of the application and the programs it started). exiftool reads a
# local source by its name; of a share's it reads the small local copy the
# run makes of it through the file-call helper (src/platform/exifsource.h).
# Each output is checked before any figure is printed: it must carry the
# source's EXIF data (its EXIF directory's too, where the source has one),
# and the share's output the same EXIF data as the root disk's. Not part of
# CI.
#   bench/run_exifshare_bench.sh [data folder [picture...]]
#                                (default: /tmp/folvane-exifshare-bench, every picture)
# Needs /dev/fuse; installs the mount tool's Debian packages, fuse3 and
# python3-fusepy, when they are missing (the project itself needs neither).
# FOLVANE_BENCH_BUILD names another build folder (default: build-bench);
# FOLVANE_SLOW_MOUNT another mount tool; FOLVANE_BENCH_ROUNDS how many times
# each picture is taken from either side (default 3: the medians are shown).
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
# apart; emptyidat.png, 1,000,000 empty chunks of picture data. And
# pictures of a large part beside their EXIF data that exiftool copies
# nothing of, neither read nor copied: layers.tif, an image editor's layers
# (70 MB); private.png, a private chunk of 70 MB after its EXIF chunk;
# profiles.tif, 200 more pages each with a colour profile of 400 KB;
# subpages.tif, its page naming 16,000,000 sub-pages. And random2k.tif,
# random8k.tif and random12k.tif, 80 MB, their EXIF directory's values and
# 2,000, 8,000 or 12,000 more strewn at random; exiflast.tif, its EXIF
# directory hanging off the last of 70,000 directories after its page.
# Each row gives a run's wall and processor time and its peak PSS; the
# share's row also how many bytes the mount read from the disk for it (the
# application's reads, its page helper's, the kernel's read ahead) and its
# wall time over the root disk's.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-exifshare-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
bench_program=slowmount_bench
. "$here/bench/fusemount.sh"

shift $(($# > 0 ? 1 : 0))
pictures=${*:-"fill.jpg chunks.png dirs.tif segments.jpg app1.jpg idat48.png idat20.png backdirs.tif apart.tif
    emptyidat.png layers.tif private.png profiles.tif subpages.tif random2k.tif random8k.tif random12k.tif
    exiflast.tif"}
rounds=${FOLVANE_BENCH_ROUNDS:-3}
. "$here/bench/timing.sh"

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
# How many bytes the mount has read so far.
mount_read() { sed -n 's/^rchar: //p' "/proc/$mount_pid/io"; }

# Medians of the figures each round appended to $1 (wall, cpu, PSS, share).
medians() {
    for column in 1 2 3 4; do cut -d' ' -f"$column" "$1" | median; done | paste -sd' '
}

echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg); rounds: $rounds, the medians shown"
printf '%-14s %-6s %8s %8s %7s   %-31s %9s %s\n' picture from "wall s" "cpu s" "PSS MB" "checked" \
    "share MB" "share/root"
for picture in $pictures; do
    stem=${picture%.*}
    # Pictures made with tags of an EXIF directory too.
    case $picture in
    fill.jpg | chunks.png | dirs.tif | segments.jpg | app1.jpg | emptyidat.png) dated= ;;
    *) dated=yes ;;
    esac
    rm -f "$data/out/$stem"-*.figures
    checked="same EXIF data as the source's"
    round=0
    while [ "$round" -lt "$rounds" ] && [ "${checked#FAILED}" = "$checked" ]; do
        round=$((round + 1))
        for from in root share; do
            if [ "$from" = root ]; then file="$data/src/$picture"; else file="$point/$picture"; fi
            out="$data/out/$stem-$from"
            before=$(mount_read)
            measure "$out.log" "$bench" --jpeg-exif "$out" "$file"
            fetched=$(($(mount_read) - before))
            output="$out/$stem.JPG"
            if [ ! -f "$output" ]; then
                checked="FAILED: no output"
            elif [ "$(exiftool -s3 -Make "$output")" != "Bench Cam" ]; then
                checked="FAILED: no EXIF data"
            elif [ -n "$dated" ] && [ -z "$(exiftool -s3 -DateTimeOriginal "$output")" ]; then
                checked="FAILED: no EXIF directory's data"
            elif grep -q 'was kept without' "$out.log"; then
                checked="FAILED: $(grep 'was kept without' "$out.log")"
            elif [ "$from" = share ] && [ "$(exif_of "$output")" != "$(exif_of "$data/out/$stem-root/$stem.JPG")" ]; then
                checked="FAILED: not the root disk's EXIF data"
            fi
            if [ "${checked#FAILED}" != "$checked" ]; then
                printf '%-14s %-6s   %s\n' "$picture" "$from" "$checked"
                sed 's/^/    /' "$out.log"
                break
            fi
            echo "$wall_ms $cpu_ms $pss_mb $fetched" >>"$data/out/$stem-$from.figures"
        done
    done
    [ "${checked#FAILED}" = "$checked" ] || continue
    for from in root share; do
        # shellcheck disable=SC2046
        set -- $(medians "$data/out/$stem-$from.figures")
        wall=$(echo "scale=2; $1 / 1000" | bc) cpu=$(echo "scale=2; $2 / 1000" | bc) fetched='' share=''
        if [ "$from" = root ]; then
            root_wall=$1
        else
            fetched=$(echo "scale=1; $4 / 1048576" | bc) share=$(ratio "$1" "$root_wall")
        fi
        printf '%-14s %-6s %8s %8s %7s   %-31s %9s %s\n' "$picture" "$from" "$wall" "$cpu" "$3" "$checked" \
            "$fetched" "$share"
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
