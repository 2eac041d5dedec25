#!/bin/sh
# Builds and runs the window-pause benchmark: the real main window, offscreen,
# while its lists take 2,000 PDFs (Bates, optimizer), 2,000 mixed files and
# folders (conversion) and 10,000 files with their preview (renamer), and while
# each run starts and stops. One line per step: the longest pause of the
# window thread (goal: 100 ms at most) and the rows added per second.
# Not part of CI.
#   bench/run_window_pause_bench.sh [data folder]   (default: /tmp/folvane-window-pause-bench)
# FOLVANE_BENCH_BUILD names another build folder to use (default: build-bench).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/tmp/folvane-window-pause-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake -S "$here" -B "$build" -DFOLVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target window_pause_bench pagehelper >/dev/null
# Lists and runs read their pages through the page helper built beside the
# program; the window's preferences go to a home of the run's own.
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

echo "== machine load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$build/bench/window_pause_bench" --data="$data"
