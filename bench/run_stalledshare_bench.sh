#!/bin/sh
# Documents on a share that stops answering: a FUSE mount of a folder
# (../shared/tools/slow-mount --direct-io --stall) whose reads of stalled.pdf
# past its first 64 KB never return, and whose readers cannot be ended, as on
# a network share whose server went away. Every run that reads sources takes
# good1.pdf, stalled.pdf and good2.pdf from it, each as a whole process
# (stalledshare_bench): the list, the merged TIFF, the merged PDF, Bates, the
# optimizer and the hot folder. Each case's outputs are checked (the good
# files' pages, qpdf --check, tiffinfo) and the stalled file's one line looked
# for before its figures are printed: when that line came, and how long the
# run took to end after Quit, and after the Stop command, while the reader
# slept.
# Not part of CI.
#   bench/run_stalledshare_bench.sh [data folder]   (default: /tmp/folvane-stalledshare-bench)
# Needs /dev/fuse; installs the mount tool's Debian packages, fuse3 and
# python3-fusepy, when they are missing (the project itself needs neither).
# FOLVANE_BENCH_BUILD names another build folder (default: build-bench).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-stalledshare-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
bench_program=stalledshare_bench
. "$here/bench/fusemount.sh"

# A run before this one must not count among its outputs.
rm -rf "$data/out"
mkdir -p "$data/src/hot" "$data/out" "$data/mnt"
"$bench" --make "$data/src" | grep '^made'
cp "$data/src/good1.pdf" "$data/src/good2.pdf" "$data/src/stalled.pdf" "$data/src/hot/"
flag="$data/flag"
printf 'stalled' >"$flag"
rm -f "$flag.release"
"$mount_tool" "$data/src" "$data/mnt" 100000000 --direct-io --stall "$flag" >/dev/null 2>&1 &
mount_pid=$!
# The stalled readers are let go by the runs; once the share is released
# they end, and only then may the mount go.
finish() {
    : >"$flag.release"
    sleep 2
    kill "$mount_pid" 2>/dev/null || true
    umount -l "$data/mnt" 2>/dev/null || true
}
trap finish EXIT
tries=0
until [ -e "$data/mnt/good1.pdf" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "the mount did not come" >&2; exit 1; }
    sleep 0.1
done
m="$data/mnt"

# case key, its name, the output it checks (empty: the rows), then the
# command; the good files have 2 pages each.
run_case() {
    key=$1 name=$2 output=$3
    shift 3
    log="$data/out/$key.log"
    "$bench" "$@" >"$log" 2>/dev/null || true
    line=$(grep -m1 'stalled.pdf.*stopped answering' "$log" | sed 's/^line \([0-9.]*\) s: .*/\1/')
    ended=$(sed -n 's/^ended \([0-9.]*\) s after the stop$/\1/p' "$log")
    case $output in
    "") good=$(grep -c '^row .*good[12].pdf pages 2' "$log" || true); want=2 ;;
    *.tif) good=$(tiffinfo "$output" 2>/dev/null | grep -c '^TIFF Directory' || true); want=4 ;;
    *All.pdf) good=$(qpdf --check "$output" >/dev/null 2>&1 && pdfinfo "$output" | sed -n 's/^Pages: *//p'); want=4 ;;
    *)
        good=0
        for f in "$output"/good1* "$output"/good2*; do
            [ -f "$f" ] || continue
            case $f in
            *.tif) n=$(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory' || true) ;;
            *) n=$(qpdf --check "$f" >/dev/null 2>&1 && pdfinfo "$f" | sed -n 's/^Pages: *//p') ;;
            esac
            good=$((good + ${n:-0}))
        done
        want=4
        ;;
    esac
    case $key in
    quit-* | stop-*)
        if [ -n "$ended" ]; then
            printf '%-22s ended %5s s after the stop\n' "$name" "$ended"
        else
            printf '%-22s FAILED (did not end)\n' "$name"
        fi
        return
        ;;
    esac
    if [ -n "$line" ] && [ "$good" = "$want" ]; then
        printf '%-22s its line after %5s s, good pages %s\n' "$name" "$line" "$good"
    else
        printf '%-22s FAILED (line: %s, good pages %s of %s)\n' "$name" "${line:-none}" "${good:-0}" "$want"
        grep '^line\|^row' "$log" | sed 's/^/    /'
    fi
}

files="$m/good1.pdf $m/stalled.pdf $m/good2.pdf"
# shellcheck disable=SC2086
{
    run_case list "list" "" --list $files
    run_case tiff "merged TIFF" "$data/out/tiff/All.tif" --merged-tiff "$data/out/tiff" $files
    run_case pdf "merged PDF" "$data/out/pdf/All.pdf" --merged-pdf "$data/out/pdf" $files
    run_case bates "Bates" "$data/out/bates" --bates "$data/out/bates" $files
    run_case optimizer "optimizer" "$data/out/optimizer" --optimizer "$data/out/optimizer" $files
    run_case hot "hot folder" "$data/out/hot" --hotfolder "$m/hot" "$data/out/hot" 45
    for what in list merged-tiff merged-pdf bates optimizer; do
        if [ "$what" = list ]; then
            run_case "quit-$what" "quit: $what" "" --stop-after 5 --list $files
        else
            run_case "quit-$what" "quit: $what" "$data/out/quit-$what" --stop-after 5 "--$what" \
                "$data/out/quit-$what" $files
            run_case "stop-$what" "Stop: $what" "$data/out/stop-$what" --press-stop-after 5 "--$what" \
                "$data/out/stop-$what" $files
        fi
    done
}
