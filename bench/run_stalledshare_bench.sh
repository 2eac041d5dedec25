#!/bin/sh
# Documents on a share that stops answering: a FUSE mount of a folder
# (../shared/tools/slow-mount --direct-io --stall) where calls on the files
# its flag names never return, and their callers cannot be ended, as on a
# network share whose server went away. Three kinds of share, one mount each
# (--stall-calls): reads past the first 64 KB stall ("read"), open() stalls
# too ("open"), or every call stalls, the name's look-up and stat among them
# ("all"). Every run that reads sources takes a good local file, the stalled
# file on the share and another good local file, each run a whole process
# (stalledshare_bench): the list, the merged TIFF, the merged PDF, Bates and
# the optimizer; then, where every call stalls, twenty files in a folder of
# the share between the two good ones (one stretch for the share, not one
# each); and a Quit, then the Stop command, 5 s into each run while a call
# sleeps; then the hot folder, on the share, with the stalled file among
# two good ones (where every call stalls too), and a hot folder that is itself
# a folder of the share where every call stalls, each for a while, then
# stopped. Each case's
# outputs are checked (the good files' pages, qpdf --check, tiffinfo) and
# its lines counted before its figures are printed. Not part of CI.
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
rm -rf "$data/out" "$data/src" "$data/local"
mkdir -p "$data/src" "$data/local" "$data/out" "$data/mnt"
"$bench" --make "$data/src" | grep '^made'
mv "$data/src/good1.pdf" "$data/src/good2.pdf" "$data/local/"
"$bench" --make-many "$data/src/gone" 20 | grep '^made'
flag="$data/flag"
mount_pid=
unmount() {
    [ -n "$mount_pid" ] || return 0
    : >"$flag.release"
    sleep 2
    kill "$mount_pid" 2>/dev/null || true
    wait "$mount_pid" 2>/dev/null || true
    umount -l "$data/mnt" 2>/dev/null || true
    mount_pid=
}
trap unmount EXIT
# Mounts the share with its calls of the kind given stalling on the files
# whose path holds the text given.
mount_share() {
    unmount
    printf '%s' "$2" >"$flag"
    rm -f "$flag.release"
    "$mount_tool" "$data/src" "$data/mnt" 100000000 --direct-io --stall "$flag" --stall-calls "$1" \
        >/dev/null 2>&1 &
    mount_pid=$!
    tries=0
    # A folder no flag names: looking at it never stalls.
    until [ -d "$data/mnt/gone" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "the mount did not come" >&2; exit 1; }
        sleep 0.1
    done
}
m="$data/mnt"
l="$data/local"

# The good files' pages in what a case wrote: 2 each, 4 in all.
good_pages() {
    case $1 in
    "") echo $(($(grep -c '^row .*good[12].pdf pages 2' "$2" || true) * 2)) ;;
    *.tif) tiffinfo "$1" 2>/dev/null | grep -c '^TIFF Directory' || true ;;
    *All.pdf) qpdf --check "$1" >/dev/null 2>&1 && pdfinfo "$1" | sed -n 's/^Pages: *//p' ;;
    *)
        n=0
        for f in "$1"/good1* "$1"/good2* "$1"/Compressed_good1* "$1"/Compressed_good2*; do
            [ -f "$f" ] || continue
            p=$(qpdf --check "$f" >/dev/null 2>&1 && pdfinfo "$f" | sed -n 's/^Pages: *//p')
            n=$((n + ${p:-0}))
        done
        echo "$n"
        ;;
    esac
}

# The pages of the good files' TIFFs in folder $1.
hot_pages() {
    n=0
    for f in "$1"/good1.tif "$1"/good2.tif; do
        [ -f "$f" ] || continue
        n=$((n + $(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory' || true)))
    done
    echo "$n"
}

# The hot folder $2 watched for $3 s, then stopped: it must say at least one
# line of a stalled file or folder (at most $4), and the good files' TIFFs
# must hold $5 pages ("any": as many as came). The good files lie on the
# stalled file's share, taken at once with the stalled one: those that reach
# the share before it are converted (and stay, the mount is read-only), the
# others meet the share held gone and stay for a later look; where every call
# stalls, the look at their folder stalls too and none is taken.
hot_case() {
    key=$1 hot=$2 seconds=$3 lines=$4 pages=$5
    log="$data/out/$key.log"
    "$bench" --hotfolder "$hot" "$data/out/$key" "$seconds" >"$log" 2>/dev/null || true
    said=$(grep -c 'stopped answering' "$log" || true)
    last=$(grep 'stopped answering' "$log" | tail -n1 | sed 's/^line \([0-9.]*\) s: .*/\1/')
    ended=$(sed -n 's/^ended \([0-9.]*\) s after the stop$/\1/p' "$log")
    held=$(sed -n 's/^children let go and not ended //p' "$log")
    good=$(hot_pages "$data/out/$key")
    if [ "$said" -ge 1 ] && [ "$said" -le "$lines" ] && [ -n "$ended" ] &&
        { [ "$good" = "$pages" ] || [ "$pages" = any ]; }; then
        printf '%-30s %2s line(s), the last after %5s s; good pages %s; stop ended in %s s; helpers asleep %s\n' \
            "  hot folder" "$said" "${last:--}" "$good" "$ended" "$held"
    else
        printf '%-30s FAILED (%s lines, at most %s, good pages %s of %s, ended %s)\n' "  hot folder" "$said" "$lines" \
            "$good" "$pages" "${ended:-never}"
        grep '^line\|^row' "$log" | sed 's/^/    /'
    fi
}

# case key, its name, the output it checks (empty: the rows), the lines of
# stalled files it must give, then the command.
run_case() {
    key=$1 name=$2 output=$3 lines=$4
    shift 4
    log="$data/out/$key.log"
    "$bench" "$@" >"$log" 2>/dev/null || true
    said=$(grep -c 'stopped answering' "$log" || true)
    last=$(grep 'stopped answering' "$log" | tail -n1 | sed 's/^line \([0-9.]*\) s: .*/\1/')
    seconds=$(sed -n 's/^seconds //p' "$log")
    held=$(sed -n 's/^children let go and not ended //p' "$log")
    ended=$(sed -n 's/^ended \([0-9.]*\) s after the stop$/\1/p' "$log")
    good=$(good_pages "$output" "$log")
    case $key in
    quit-* | stop-*)
        if [ -n "$ended" ]; then
            printf '%-30s ended %5s s after the stop\n' "$name" "$ended"
        else
            printf '%-30s FAILED (did not end)\n' "$name"
        fi
        return
        ;;
    esac
    if [ "$said" = "$lines" ] && [ "${good:-0}" = 4 ]; then
        printf '%-30s %2s line(s), the last after %5s s; good pages 4; run %5s s; helpers asleep %s\n' \
            "$name" "$said" "$last" "$seconds" "$held"
    else
        printf '%-30s FAILED (%s lines, at most %s, good pages %s of 4)\n' "$name" "$said" "$lines" "${good:-0}"
        grep '^line\|^row' "$log" | sed 's/^/    /'
    fi
}

# shellcheck disable=SC2086
for kind in read open all; do
    # The hot folder's PDFs go once converted: a fresh set for each share.
    rm -rf "$data/src/hot"
    mkdir -p "$data/src/hot"
    cp "$l/good1.pdf" "$l/good2.pdf" "$data/src/stalled.pdf" "$data/src/hot/"
    mount_share "$kind" stalled
    files="$l/good1.pdf $m/stalled.pdf $l/good2.pdf"
    echo "calls that stall: $kind"
    run_case "list-$kind" "  list" "" 1 --list $files
    run_case "tiff-$kind" "  merged TIFF" "$data/out/tiff-$kind/All.tif" 1 --merged-tiff "$data/out/tiff-$kind" $files
    run_case "pdf-$kind" "  merged PDF" "$data/out/pdf-$kind/All.pdf" 1 --merged-pdf "$data/out/pdf-$kind" $files
    run_case "bates-$kind" "  Bates" "$data/out/bates-$kind" 1 --bates "$data/out/bates-$kind" $files
    run_case "optimizer-$kind" "  optimizer" "$data/out/optimizer-$kind" 1 --optimizer "$data/out/optimizer-$kind" $files
    hot_pages=any
    [ "$kind" != all ] || hot_pages=0
    # A line for each file and one for the folder at most.
    hot_case "hot-$kind" "$m/hot" 50 4 "$hot_pages"
    for what in list merged-tiff merged-pdf bates optimizer; do
        if [ "$what" = list ]; then
            run_case "quit-$what-$kind" "  quit: $what" "" 0 --stop-after 5 --list $files
        else
            run_case "quit-$what-$kind" "  quit: $what" "$data/out/quit-$what-$kind" 0 --stop-after 5 "--$what" \
                "$data/out/quit-$what-$kind" $files
            run_case "stop-$what-$kind" "  Stop: $what" "$data/out/stop-$what-$kind" 0 --press-stop-after 5 \
                "--$what" "$data/out/stop-$what-$kind" $files
        fi
    done
done

mount_share all gone/
many="$l/good1.pdf $(cd "$data/src/gone" && ls *.pdf | sed "s|^|$m/gone/|" | tr '\n' ' ') $l/good2.pdf"
echo "every call stalls, twenty files in a folder of the share"
# shellcheck disable=SC2086
{
    run_case many-list "  list" "" 20 --list $many
    run_case many-tiff "  merged TIFF" "$data/out/many-tiff/All.tif" 20 --merged-tiff "$data/out/many-tiff" $many
    run_case many-pdf "  merged PDF" "$data/out/many-pdf/All.pdf" 20 --merged-pdf "$data/out/many-pdf" $many
    run_case many-bates "  Bates" "$data/out/many-bates" 20 --bates "$data/out/many-bates" $many
    run_case many-optimizer "  optimizer" "$data/out/many-optimizer" 20 --optimizer "$data/out/many-optimizer" $many
}

rm -rf "$data/src/away"
mkdir -p "$data/src/away"
cp "$l/good1.pdf" "$l/good2.pdf" "$data/src/away/"
mount_share all away
echo "every call stalls, the hot folder is a folder of the share"
hot_case hot-away "$m/away" 45 1 0
