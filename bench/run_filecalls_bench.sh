#!/bin/sh
# What the file-call helper costs the conversion list: the same build's loads
# with its calls made through the helper (the application as shipped) and in
# the process itself (the same Folvane.app without MacOS/filecalls, where
# the application makes its calls directly). Whole processes, start included,
# alternating one side and the other; CPU time of the process and every
# descendant (the file-call and page helpers), peak PSS summed over the
# process tree (bench/proctree.py). Each run's rows are checked against the
# first run's of the other side before any figure: both sides list the same
# rows and the same count line, or no figure. Not part of CI.
#   bench/run_filecalls_bench.sh [data folder] [runs]   (defaults: /tmp/folvane-filecalls-bench, 5)
# FOLVANE_BENCH_BUILD names another build folder to use (default: build-bench);
# FOLVANE_BENCH_MOUNT a folder that is a mount of its own for the mount row
# (default: a folder in /dev/shm, a tmpfs).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-filecalls-bench}
runs=${2:-5}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
mounted=${FOLVANE_BENCH_MOUNT:-/dev/shm/folvane-filecalls-bench}
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake -S "$here" -B "$build" -DFOLVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target listload_bench pagehelper filecalls >/dev/null
bench="$build/bench/listload_bench"
bundle="$build/Folvane.app"
[ -x "$bundle/Contents/MacOS/filecalls" ] || { echo "no file-call helper in $bundle"; exit 1; }
. "$here/bench/timing.sh"
. "$here/bench/samples.sh"
# The shortest loads end within a tenth of a second: PSS is sampled often.
measure_interval=5

# The in-process side: the same bundle, every piece of it linked, but no
# MacOS/filecalls.
direct="$data/direct/Folvane.app"
rm -rf "$data/direct"
mkdir -p "$direct/Contents/MacOS"
for piece in "$bundle/Contents/"*; do
    [ "$(basename "$piece")" = MacOS ] || ln -s "$piece" "$direct/Contents/"
done
for piece in "$bundle/Contents/MacOS/"*; do
    [ "$(basename "$piece")" = filecalls ] || ln -s "$piece" "$direct/Contents/MacOS/"
done

echo "== making the files (kept between runs)"
"$bench" --make "$data/mixed" mixed 10000
"$bench" --make "$mounted/mixed" mixed 10000
[ "$(stat -c %m "$mounted/mixed")" != "$(stat -c %m "$data/mixed")" ] || {
    echo "$mounted is on the mount of $data: no row of a mount of its own"
    exit 1
}
"$bench" --make "$data/pdfs" pdfs 2000
"$bench" --make "$data/jpegs" jpegs 200

# Both sides' rows of one load, alternating; $1 the row's title, $2 --folders
# or --files, $3 the folder.
row() {
    title=$1 how=$2 folder=$3
    samples="$data/samples/$(echo "$title" | tr -c 'A-Za-z0-9\n' '_')"
    rm -rf "$samples"
    mkdir -p "$samples"
    cat "$folder"/* >/dev/null
    echo "== $title: $(ls "$folder" | wc -l) files, $runs runs each, alternating"
    load_line
    for run in $(seq "$runs"); do
        for side in helper direct; do
            bundle_dir=$bundle
            [ "$side" = direct ] && bundle_dir=$direct
            rm -f "$samples/$side.rows"
            export FOLVANE_BUNDLE_DIR="$bundle_dir"
            sample "$side" \
                "[ -s $samples/$side.rows ] && { [ ! -f $samples/first.rows ] || cmp -s $samples/first.rows $samples/$side.rows || { echo $side listed other rows; diff $samples/first.rows $samples/$side.rows | head -5; false; }; }" \
                "$bench" "$how" "$folder" "$samples/$side.rows"
            [ -f "$samples/first.rows" ] || cp "$samples/$side.rows" "$samples/first.rows"
        done
    done
    load_line
    echo "rows: $(($(wc -l <"$samples/first.rows") - 1)) on both sides, the same; $(tail -1 "$samples/first.rows")"
    summary_head
    summary_row helper "through the file-call helper"
    summary_row direct "in the process"
    for column in "1 wall" "2 CPU" "3 PSS"; do
        set -- $column
        echo "$2 helper / in the process: medians $(ratio "$(column_median helper "$1")" "$(column_median direct "$1")"), best $(ratio "$(column_min helper "$1")" "$(column_min direct "$1")")"
    done
}

row "Load Folders, 10,000 mixed files" --folders "$data/mixed"
row "Load Folders, 10,000 mixed files on a mount of their own" --folders "$mounted/mixed"
row "Load Folders, 2,000 small PDFs" --folders "$data/pdfs"
row "Load Files, 200 JPEGs" --files "$data/jpegs"
