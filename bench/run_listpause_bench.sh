#!/bin/sh
# Builds and runs the list-loading pause benchmark: the window thread's
# longest pause (a 10 ms timer recording its own lateness) while "Load
# Folders" adds 2,000 one-page PDFs to the Bates list, and the rows added per
# second. Not part of CI.
#   bench/run_listpause_bench.sh [data folder] [files]   (default: /tmp/folvane-listpause-bench 2000)
# FOLVANE_BENCH_BUILD names another build folder to use (default: build-bench).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-listpause-bench}
files=${2:-2000}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake -S "$here" -B "$build" -DFOLVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target listpause_bench pagehelper >/dev/null
# The list reads each PDF through the page helper built beside the program.
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
# The first run makes the files and warms the file cache; the next three count.
"$build/bench/listpause_bench" "$data" "$files" >/dev/null
for run in 1 2 3; do
    "$build/bench/listpause_bench" "$data" "$files"
done
