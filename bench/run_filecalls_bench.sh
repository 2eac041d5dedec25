#!/bin/sh
# What the calls on files cost: the same build's work as shipped (calls on a
# local disk or in memory made in the process, those on a mount that may
# stop answering by the file-call helper), with every call made by the
# helper (FOLVANE_SHARE_FOLDERS=/, every folder taken for a share's), and in
# the process itself (the same Folvane.app without MacOS/filecalls, where the
# application makes its calls directly). The rows: the conversion list's
# loads (listload_bench), the real window's Load Folders with a reader
# asking for its rows meanwhile (listload_bench --window), the Filename
# Changer's renaming of 2,000 files and back, the same through its list in
# the real window (Load Folders, Preview and Start, then Load Files, Preview
# and Start back: listload_bench --rename-list), with how many calls of each
# kind its side sent to file-call helpers, plain calls on files, each on
# the root's mount and on an ext4 mount of its own, as /home on its own
# partition is, and two runs of Control Center: the merged PDF of 200 JPEGs
# (pdf_bench --merge-jpegs) and one merged multipage TIFF of 50 PDFs
# (peers_bench --convert, the window's engine table). The window's load and
# the renamings are timed again under ../shared/tools/under-load (one busy
# process a core beside them: a load of the cores' number), when it is there.
# Whole processes, start included, alternating the sides; CPU time of the
# process and every descendant (the file-call and page helpers, qf), peak PSS
# summed over the process tree (bench/proctree.py). Each run's output is
# checked against the first run's of another side before any figure: the
# sides list the same rows and the same count line; renamings leave every
# file under its first name; runs write outputs of the same pages, page
# sizes, pictures' pixel sizes (pdfinfo, pdfimages -list; tiffinfo) and
# bytes; or no figure. Not part of CI.
#   bench/run_filecalls_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-filecalls-bench, 5)
# FOLVANE_BENCH_BUILD names another build folder to use (default: build-bench);
# FOLVANE_BENCH_MOUNT a folder that is a mount of its own for the mount rows
# (default: an ext4 file system in a file, mounted through a loop device
# when the script runs as root, else a folder in /dev/shm, a tmpfs);
# FOLVANE_BENCH_ROWS, when set, names the kinds of rows timed, of "load",
# "window", "rename", "renamelist", "calls" and "run" (default: all of them);
# FOLVANE_BENCH_EARLIER, when set, a build folder of an earlier commit (its
# listload_bench and Folvane.app built, with --rename-list): the list's loads
# and its renaming rows time it too, every call by its helper, alternating
# with the other sides.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-filecalls-bench}
runs=${2:-5}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
rows=${FOLVANE_BENCH_ROWS:-load window rename renamelist calls run}
for kind in $rows; do
    case $kind in load | window | rename | renamelist | calls | run) ;; *) echo "FOLVANE_BENCH_ROWS: load, window, rename, renamelist, calls, run"; exit 2 ;; esac
done
earlier=${FOLVANE_BENCH_EARLIER:-}
earlier_bench=
if [ -n "$earlier" ]; then
    earlier_bench="$earlier/bench/listload_bench"
    [ -x "$earlier_bench" ] && [ -x "$earlier/Folvane.app/Contents/MacOS/filecalls" ] ||
        { echo "FOLVANE_BENCH_EARLIER: no listload_bench or file-call helper in $earlier"; exit 2; }
fi
# Whether the rows of kind $1 are timed.
timed() { case " $rows " in *" $1 "*) true ;; *) false ;; esac; }
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake -S "$here" -B "$build" -DFOLVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target listload_bench pdf_bench peers_bench pagehelper filecalls filedialog qf >/dev/null
bench="$build/bench/listload_bench"
pdfbench="$build/bench/pdf_bench"
peersbench="$build/bench/peers_bench"
bundle="$build/Folvane.app"
[ -x "$bundle/Contents/MacOS/filecalls" ] || { echo "no file-call helper in $bundle"; exit 1; }
. "$here/bench/timing.sh"
. "$here/bench/samples.sh"
# The shortest loads end within a tenth of a second: PSS is sampled often.
measure_interval=5

# The in-process side: the same bundle, every piece of it linked, but no
# MacOS/filecalls.
direct="$data/direct/Folvane.app"
bundle_without "$bundle" filecalls "$direct"

# A mount of its own for the mount rows: an ext4 file system in a file, as
# /home on a partition of its own is, where the script may mount one.
if [ -n "${FOLVANE_BENCH_MOUNT:-}" ]; then
    mounted=$FOLVANE_BENCH_MOUNT
elif [ "$(id -u)" = 0 ] && [ -z "${FOLVANE_BENCH_LOADED:-}" ]; then
    mounted="$data/ext4"
    mkdir -p "$mounted"
    if ! mountpoint -q "$mounted"; then
        [ -f "$data/ext4.img" ] || { truncate -s 1G "$data/ext4.img" && mkfs.ext4 -q -F "$data/ext4.img"; }
        mount -o loop "$data/ext4.img" "$mounted"
    fi
else
    mounted=${FOLVANE_BENCH_MOUNTED:-/dev/shm/folvane-filecalls-bench}
fi
export FOLVANE_BENCH_MOUNTED="$mounted"

echo "== making the files (kept between runs)"
if timed load; then
    "$bench" --make "$data/mixed" mixed 10000
    "$bench" --make "$mounted/mixed" mixed 10000
    [ "$(stat -c %m "$mounted/mixed")" != "$(stat -c %m "$data/mixed")" ] || {
        echo "$mounted is on the mount of $data: no row of a mount of its own"
        exit 1
    }
    "$bench" --make "$data/pdfs" pdfs 2000
fi
"$bench" --make "$data/jpegs" jpegs 200
! timed window || "$bench" --make "$data/window" window 6000
if timed run; then
    [ "$(ls "$data/set50" 2>/dev/null | wc -l)" = 50 ] || "$peersbench" --make-set "$data/set50" 50
fi

# What an output holds, one line each: a PDF's pages, its page sizes page by
# page and its pictures' pixel sizes; a TIFF's pages, each page's shape (pixel
# size, compression, depth, photometric); and its bytes. Nothing when it is
# missing.
pdf_shape() {
    [ -s "$1" ] || return 0
    echo "pages $(pdf_pages "$1")"
    pdfinfo -f 1 -l 99999 "$1" | awk '/^Page +[0-9]+ size:/ { print "page " $4 "x" $6 }'
    pdfimages -list "$1" | awk 'NR > 2 { print "picture " $4 "x" $5 }'
    echo "bytes $(stat -c %s "$1")"
}
tiff_shape() {
    [ -s "$1" ] || return 0
    echo "pages $(tiff_pages "$1")"
    tiffshape "$1" | sed 's/^/page /'
    echo "bytes $(stat -c %s "$1")"
}
list_rows() { [ ! -f "$1/rows" ] || cat "$1/rows"; }
pdf_shape_of() { pdf_shape "$1/merged.pdf"; }
tiff_shape_of() { tiff_shape "$1/merged.tif"; }

# Both sides of one row, alternating. $1 the row's title, $2 a function that
# prints what a side's output folder ($1 to it) holds, then the command, in
# which the word @out stands for that side's output folder (emptied before
# every run).
row() {
    title=$1 shape=$2
    shift 2
    samples="$data/samples/$(echo "$title" | tr -c 'A-Za-z0-9\n' '_')"
    rm -rf "$samples"
    mkdir -p "$samples"
    out="$samples/out"
    for arg; do
        shift
        [ "$arg" = @out ] && arg=$out
        case $arg in @out/*) arg=$out/${arg#@out/} ;; esac
        set -- "$@" "$arg"
    done
    echo "== $title, $runs runs each, alternating"
    load_line
    for run in $(seq "$runs"); do
        for side in $sides; do
            bundle_dir=$bundle
            [ "$side" = direct ] && bundle_dir=$direct
            [ "$side" = earlier ] && bundle_dir=$earlier/Folvane.app
            rm -rf "$out" "$samples/$side.shape"
            mkdir -p "$out"
            export FOLVANE_BUNDLE_DIR="$bundle_dir"
            # The helper sides take every folder for a share's.
            case $side in helper | earlier) export FOLVANE_SHARE_FOLDERS=/ ;; *) unset FOLVANE_SHARE_FOLDERS ;; esac
            # The earlier build's side runs its own driver.
            (
                if [ "$side" = earlier ]; then
                    shift
                    set -- "$earlier_bench" "$@"
                fi
                sample "$side" \
                    "$shape $out >$samples/$side.shape && [ -s $samples/$side.shape ] && { [ ! -f $samples/first.shape ] || cmp -s $samples/first.shape $samples/$side.shape || { echo $side wrote another output; diff $samples/first.shape $samples/$side.shape | head -5; false; }; }" \
                    "$@"
            ) || exit 1
            [ -f "$samples/first.shape" ] || cp "$samples/$side.shape" "$samples/first.shape"
        done
    done
    unset FOLVANE_SHARE_FOLDERS
    load_line
    summary_head
    for side in $sides; do
        case $side in
        shipped) summary_row shipped "as shipped" ;;
        helper) summary_row helper "every call by the file-call helper" ;;
        direct) summary_row direct "every call in the process" ;;
        earlier) summary_row earlier "the earlier build, every call by its helper" ;;
        esac
    done
    for side in $sides; do
        case $side in direct | earlier) continue ;; esac
        for column in "1 wall" "2 CPU" "3 PSS"; do
            set -- $column
            echo "$2 $side / in the process: medians $(ratio "$(column_median "$side" "$1")" "$(column_median direct "$1")"), best $(ratio "$(column_min "$side" "$1")" "$(column_min direct "$1")")"
        done
    done
    case " $sides " in *" earlier "*)
        for column in "1 wall" "2 CPU" "3 PSS"; do
            set -- $column
            echo "$2 helper / the earlier build's helper: medians $(ratio "$(column_median helper "$1")" "$(column_median earlier "$1")"), best $(ratio "$(column_min helper "$1")" "$(column_min earlier "$1")")"
        done
        ;;
    esac
}
sides="shipped helper direct"

# A load of the conversion list. $1 the title, $2 --folders or --files, $3 the folder.
load_row() {
    cat "$3"/* >/dev/null
    row "$1: $(ls "$3" | wc -l) files" list_rows "$bench" "$2" "$3" @out/rows
    echo "rows: $(($(wc -l <"$samples/first.shape") - 1)) on both sides, the same; $(tail -1 "$samples/first.shape")"
}

# The window's Load Folders over 3,000 one-page PDFs, 1,000 JPEGs and 1,000
# PNGs of 64 x 48, and 1,000 text files it passes over.
window_row() {
    cat "$data/window"/* >/dev/null
    row "Window's Load Folders$1: 5,000 documents and 1,000 other files" list_rows \
        "$bench" --window "$data/window" @out/rows
    echo "rows: $(($(wc -l <"$samples/first.shape") - 1)) on both sides, the same; $(tail -1 "$samples/first.shape")"
}

# The renaming of 2,000 files to "new_" names and back; every side leaves
# every file under its first name (the driver checks it).
done_mark() { echo done; }
# The kind of file system a folder lies on, as the mount table names it
# (stat -f calls every ext kind "ext2/ext3").
fs_kind() { findmnt -no FSTYPE -T "$1" 2>/dev/null || stat -f -c %T "$1"; }
rename_row() {
    row "Renaming 2,000 files and back$2" done_mark "$bench" --rename "$1/rename" 2000
}

# The Filename Changer's list in the real window over 2,000 files, forth and
# back (the driver checks every file's name and contents after each way), and
# the calls each side sent to file-call helpers, by kind, in its last run.
renamelist_shape() {
    cp "$1/calls" "$samples/$side.calls" && echo done
}
renamelist_row() {
    row "Renaming 2,000 files and back through the window's list$2" renamelist_shape \
        "$bench" --rename-list "$1/renamelist" 2000 @out/calls
    for side in $sides; do
        [ -f "$samples/$side.calls" ] || continue
        echo "calls sent to file-call helpers, $side: $(awk '$2 > 0 { printf "%s%s %s", n++ ? ", " : "", $1, $2 }' "$samples/$side.calls")"
    done
}

# 20,000 looks at a file, each one call.
calls_row() {
    row "20,000 calls on files$2" done_mark "$bench" --calls "$1/calls" 20000
}

if [ -n "${FOLVANE_BENCH_LOADED:-}" ]; then
    # The rows a busy machine slows, timed again on one.
    timed window && window_row ", on a busy machine"
    if timed rename; then
        rename_row "$data" " on the root's mount, on a busy machine"
        rename_row "$mounted" " on a mount of their own ($(fs_kind "$mounted")), on a busy machine"
    fi
    exit 0
fi

if timed load; then
    # The earlier build's helper beside this one's: what each document opened
    # on a share costs as it crosses to the page helper.
    [ -z "$earlier" ] || sides="shipped helper earlier direct"
    load_row "Load Folders, 10,000 mixed files" --folders "$data/mixed"
    load_row "Load Folders, 10,000 mixed files on a mount of their own" --folders "$mounted/mixed"
    load_row "Load Folders, 2,000 small PDFs" --folders "$data/pdfs"
    load_row "Load Files, 200 JPEGs" --files "$data/jpegs"
    sides="shipped helper direct"
fi
timed window && window_row ""
if timed rename; then
    rename_row "$data" " on the root's mount"
    rename_row "$mounted" " on a mount of their own ($(fs_kind "$mounted"))"
fi
if timed renamelist; then
    [ -z "$earlier" ] || sides="shipped helper earlier direct"
    renamelist_row "$data" " on the root's mount"
    sides="shipped helper direct"
fi
if timed calls; then
    calls_row "$data" " on the root's mount"
    root_helper=$(column_median helper 1)
    calls_row "$mounted" " on a mount of their own ($(fs_kind "$mounted"))"
    echo "a call by the helper on a mount of its own / on the root's mount (medians, start included): $(ratio "$(column_median helper 1)" "$root_helper")"
fi
underload="$here/../shared/tools/under-load"
if [ -x "$underload" ] && { timed window || timed rename; }; then
    echo "== the same under $underload -n 1 (a busy process a core)"
    FOLVANE_BENCH_LOADED=1 FOLVANE_BENCH_ROWS="$(echo "$rows" | tr ' ' '\n' | grep -E '^(window|rename)$' | tr '\n' ' ')" \
        "$underload" -n 1 -- "$0" "$data" "$runs"
fi
timed run || exit 0

# The runs last a fifth of a second (the JPEGs) to seconds, with up to 17
# processes to sample each time: PSS is sampled every 20 ms.
measure_interval=20
# Both sides' outputs as each wrote it: pages, sizes and bytes the same.
say_output() {
    echo "output: $(grep '^pages' "$samples/first.shape"), $(grep -c '^page ' "$samples/first.shape") pages' sizes ($(grep '^page ' "$samples/first.shape" | sort -u | wc -l) distinct), $(grep -c '^picture ' "$samples/first.shape") pictures, $(grep '^bytes' "$samples/first.shape") on both sides, the same"
}
cat "$data/jpegs"/* "$data/set50"/* >/dev/null
row "Run, merged PDF of the 200 JPEGs ($(du -sh "$data/jpegs" | cut -f1))" pdf_shape_of \
    "$pdfbench" --merge-jpegs "$data/jpegs" @out/merged.pdf
say_output
row "Run, one merged multipage TIFF of 50 PDFs ($(du -sh "$data/set50" | cut -f1)), LZW, 72 dpi" tiff_shape_of \
    "$peersbench" --convert "Merge All Documents to a Single Multipages TIFF" 5 72 all @out "$data/set50"
say_output
