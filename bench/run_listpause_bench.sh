#!/bin/sh
# Builds and runs the list-loading pause benchmark: the window thread's
# longest pause (a 10 ms timer recording its own lateness) while "Load
# Folders" adds 2,000 one-page PDFs to the Bates list, the rows added per
# second and the insertions the list's model made. Not part of CI.
#   bench/run_listpause_bench.sh [data folder] [files] [--window] [--reader]
#   (default: /tmp/folvane-listpause-bench 2000; the flags: listpause_bench.cpp)
# FOLVANE_BENCH_BUILD names another build folder to use (default: build-bench).
# FOLVANE_BENCH_AGAINST names the build folders (spaces between) of other
# checkouts whose listpause_bench was built from this same bench source: the
# runs alternate between the builds, each a whole process.
# FOLVANE_BENCH_RUNS: the runs counted on each build (default 3).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-listpause-bench}
files=${2:-2000}
[ $# -ge 2 ] && shift 2 || shift $#
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
against=${FOLVANE_BENCH_AGAINST:-}
runs=${FOLVANE_BENCH_RUNS:-3}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake -S "$here" -B "$build" -DFOLVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target listpause_bench pagehelper >/dev/null
builds=$build
for other in $against; do
    [ -x "$other/bench/listpause_bench" ] || { echo "no listpause_bench in $other" >&2; exit 2; }
    builds="$builds $other"
done

once() {
    # The list reads each PDF through the page helper built beside the program;
    # the window's preferences go to a home of the run's own.
    b=$1
    shift
    status=0
    home=$(mktemp -d)
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" FOLVANE_BUNDLE_DIR="$b/Folvane.app" \
        QT_QPA_PLATFORM=offscreen "$b/bench/listpause_bench" "$data" "$files" "$@" || status=$?
    rm -rf "$home"
    return "$status"
}

# The first run makes the files and warms the file cache; the next ones count.
first=${builds%% *}
once "$first" "$@" >/dev/null
run=1
while [ "$run" -le "$runs" ]; do
    for b in $builds; do
        echo "== $b, run $run, load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
        once "$b" "$@"
    done
    run=$((run + 1))
done
