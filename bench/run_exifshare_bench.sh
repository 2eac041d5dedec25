#!/bin/sh
# The EXIF copy of pictures of many small parts from a share: a JPEG run that
# keeps its source's EXIF data takes each picture from the root disk and then
# from a FUSE mount that passes the same files through at once
# (../shared/tools/slow-mount at an unbounded rate), each run a whole
# process, measured by bench/proctree.py (wall and processor time, the peak
# PSS of the application and the programs it started). exiftool reads a
# local source by its name; of a share's it reads the small local copy the
# run makes of it through the file-call helper (src/platform/exifsource.h).
# Each output is checked before any figure is printed: leaving aside what
# the run writes over it (the artist, copyright, software and resolution),
# it must carry the EXIF data exiftool copies by the picture's name from the
# picture on the root disk, which must hold EXIF data made by "Bench Cam"
# (and an EXIF directory's, where the picture has one). A run whose output
# does not, or that says it kept its output without the EXIF data, is shown
# as FAILED with the figures of that run, what its output lacks and the
# run's lines, and the benchmark goes on with the next picture. Not part of
# CI.
#   bench/run_exifshare_bench.sh [data folder [picture...]]
#                                (default: /tmp/folvane-exifshare-bench, every picture)
# Needs /dev/fuse; installs the mount tool's Debian packages, fuse3 and
# python3-fusepy, when they are missing (the project itself needs neither).
# FOLVANE_BENCH_BUILD names another build folder (default: build-bench);
# FOLVANE_SLOW_MOUNT another mount tool; FOLVANE_BENCH_ROUNDS how many times
# each picture is taken from either side (default 3: the medians are shown);
# FOLVANE_BENCH_BARE=yes takes it a third time from the share, by a run that
# keeps no EXIF data (a row "bare": what the run costs without the copy).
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
# And shapes whose EXIF data exiftool reads from the picture though a walk
# of its parts may miss it (bench/exifpictures.h): shortexif.tif,
# sshortexif.tif, shortgps.tif, sshortgps.tif, shortsubifd.tif and
# sshortsubifd.tif, a small page whose EXIF, GPS or SubIFDs pointer is typed
# SHORT or SSHORT; globalifd.tif, its EXIF directory reached only through
# tag 400 (GlobalParametersIFD); trailexif.png, its EXIF chunk after its end
# chunk; stray.jpg, 10 stray bytes between its APP0 and APP1 segments;
# cutexif.tif, its EXIF directory last in the file without its next offset;
# exifchain.tif, its EXIF directory's next offset starting a chain of
# 1,100,000 directories (20 MB); app2.jpg, 1,100 APP2 segments of 64 KB
# after its APP1 segment (72 MB); regions5.tif and regions4.tif, 328 MB, a
# page then 20,000 directories of one entry 16 KB apart, chained in turn over
# 5 or 4 regions of the file. And ordinary camera pictures, the common case:
# camera12.jpg, camera16.jpg and camera24.jpg (12, 16 and 24 megapixels,
# 2.5 to 5 MB, a camera's EXIF segment: IFD0, an EXIF directory with a maker
# note of 40 KB, interoperability and GPS directories, a thumbnail),
# camera.tif (3000 by 2000 pixels, uncompressed, 18 MB) and camera.png
# (2000 by 1500 pixels, 5.7 MB), the same EXIF data as exiftool writes it.
# The pictures of exifpictures.h are made only where they are missing.
# Each row gives a run's wall and processor time and its peak PSS; the
# share's row also how many bytes the mount read from the disk for it (the
# application's reads, its page helper's, the kernel's read ahead) and its
# wall time over the root disk's; a FAILED run's row that run's figures.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-exifshare-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
bench_program=slowmount_bench
. "$here/bench/fusemount.sh"

shift $(($# > 0 ? 1 : 0))
pictures=${*:-"fill.jpg chunks.png dirs.tif segments.jpg app1.jpg idat48.png idat20.png backdirs.tif apart.tif
    emptyidat.png layers.tif private.png profiles.tif subpages.tif random2k.tif random8k.tif random12k.tif
    exiflast.tif shortexif.tif sshortexif.tif shortgps.tif sshortgps.tif shortsubifd.tif sshortsubifd.tif
    globalifd.tif trailexif.png stray.jpg cutexif.tif exifchain.tif app2.jpg regions5.tif regions4.tif
    camera12.jpg camera16.jpg camera24.jpg camera.tif camera.png"}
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

# EXIF data of a file, as exiftool lists it.
exif_of() { exiftool -a -G1 -s -exif:all "$1" 2>/dev/null; }
# Of an output, but what the run writes over what it copied.
copied_exif() {
    exif_of "$1" | grep -Ev '^\[IFD0\] +(Artist|Copyright|Software|XResolution|YResolution|ResolutionUnit) ' || true
}
# How many bytes the mount has read so far.
mount_read() { sed -n 's/^rchar: //p' "/proc/$mount_pid/io"; }

# Medians of the figures each round appended to $1 (wall, cpu, PSS, share).
medians() {
    for column in 1 2 3 4; do cut -d' ' -f"$column" "$1" | median; done | paste -sd' '
}

# A row of figures: picture, from, wall ms, cpu ms, PSS MB, what the check
# said, and of the share the bytes it read and its wall over the root disk's.
figures_row() {
    row_wall=$(echo "scale=2; $3 / 1000" | bc) row_cpu=$(echo "scale=2; $4 / 1000" | bc) row_read='' row_ratio=''
    if [ "$2" = share ]; then
        row_read=$(echo "scale=1; $7 / 1048576" | bc) row_ratio=$(ratio "$3" "$8")
    fi
    printf '%-16s %-6s %8s %8s %7s   %-38s %9s %s\n' "$1" "$2" "$row_wall" "$row_cpu" "$5" "$6" "$row_read" \
        "$row_ratio"
}

echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg); rounds: $rounds, the medians shown"
printf '%-16s %-6s %8s %8s %7s   %-38s %9s %s\n' picture from "wall s" "cpu s" "PSS MB" "checked" \
    "share MB" "share/root"
for picture in $pictures; do
    stem=${picture%.*}
    # Pictures made with tags of an EXIF directory too.
    case $picture in
    fill.jpg | chunks.png | dirs.tif | segments.jpg | app1.jpg | emptyidat.png) dated= ;;
    *) dated=yes ;;
    esac
    rm -f "$data/out/$stem"-*.figures
    reference="$data/out/$stem-reference.JPG"
    rm -f "$reference"
    checked="as exiftool copies it"
    round=0
    while [ "$round" -lt "$rounds" ] && [ "${checked#FAILED}" = "$checked" ]; do
        round=$((round + 1))
        for from in root share; do
            if [ "$from" = root ]; then file="$data/src/$picture"; else file="$point/$picture"; fi
            out="$data/out/$stem-$from"
            before=$(mount_read)
            measure "$out.log" "$bench" --jpeg-exif "$out" "$file"
            fetched=$(($(mount_read) - before))
            if [ "$from" = share ] && [ "${FOLVANE_BENCH_BARE:-}" = yes ]; then
                bare_before=$(mount_read) bare_wall=$wall_ms bare_cpu=$cpu_ms bare_pss=$pss_mb
                measure "$data/out/$stem-bare.log" "$bench" --jpeg "$data/out/$stem-bare" "$file"
                echo "$wall_ms $cpu_ms $pss_mb $(($(mount_read) - bare_before))" >>"$data/out/$stem-bare.figures"
                wall_ms=$bare_wall cpu_ms=$bare_cpu pss_mb=$bare_pss
            fi
            output="$out/$stem.JPG"
            rm -f "$out.diff"
            if [ -f "$output" ] && [ ! -f "$reference" ]; then
                # What exiftool copies from the picture on the root disk, by
                # its name, into the output without the EXIF data the run
                # gave it.
                exiftool -q -exif:all= -o "$reference" "$output" &&
                    exiftool -q -q -overwrite_original -TagsFromFile "$data/src/$picture" -exif:all "$reference"
            fi
            if [ ! -f "$output" ]; then
                checked="FAILED: no output"
            elif [ "$(exiftool -s3 -Make "$reference")" != "Bench Cam" ] ||
                { [ -n "$dated" ] && [ -z "$(exiftool -s3 -DateTimeOriginal "$reference")" ]; }; then
                checked="FAILED: exiftool copies no EXIF data from the picture (the bench's fault)"
            elif grep -q 'was kept without' "$out.log"; then
                checked="FAILED: $(grep 'was kept without' "$out.log")"
            else
                copied_exif "$reference" >"$out.wanted"
                copied_exif "$output" >"$out.exif"
                if ! cmp -s "$out.wanted" "$out.exif"; then
                    diff "$out.wanted" "$out.exif" | grep '^[<>]' >"$out.diff" || true
                    checked="FAILED: not the EXIF data exiftool copies from the picture ($(grep -c '^<' "$out.diff" || true)\
 of its $(wc -l <"$out.wanted") lines missing or other, $(grep -c '^>' "$out.diff" || true) lines not its)"
                fi
            fi
            echo "$wall_ms $cpu_ms $pss_mb $fetched" >>"$data/out/$stem-$from.figures"
            [ "$from" = root ] && root_round="$wall_ms $cpu_ms $pss_mb"
            if [ "${checked#FAILED}" != "$checked" ]; then
                # shellcheck disable=SC2086
                [ "$from" = share ] && figures_row "$picture" root $root_round "passed this round"
                figures_row "$picture" "$from" "$wall_ms" "$cpu_ms" "$pss_mb" "FAILED (round $round)" \
                    "$fetched" "${root_round%% *}"
                echo "    $checked"
                [ ! -s "$out.diff" ] || head -5 "$out.diff" | sed 's/^/    /'
                sed 's/^/    /' "$out.log"
                break
            fi
        done
    done
    [ "${checked#FAILED}" = "$checked" ] || continue
    for from in root share bare; do
        [ -f "$data/out/$stem-$from.figures" ] || continue
        # shellcheck disable=SC2046
        set -- $(medians "$data/out/$stem-$from.figures")
        [ "$from" = root ] && root_wall=$1
        if [ "$from" = bare ]; then
            figures_row "$picture" share "$1" "$2" "$3" "bare: keeping no EXIF data" "$4" "$root_wall" |
                sed 's/^\(.\{17\}\)share /\1bare  /'
        else
            figures_row "$picture" "$from" "$1" "$2" "$3" "$checked" "$4" "$root_wall"
        fi
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
