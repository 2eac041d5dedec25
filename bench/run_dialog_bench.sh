#!/bin/sh
# Builds and runs the file-dialog benchmark: click to dialog shown in the real
# window on an X display of its own (Xvfb), each dialog as shipped (a dialog
# process that waited for the click) against the same build showing it in the
# window's own process, alternated open by open; once on a quiet machine and
# once beside one busy process per core (../shared/tools/under-load -n 1).
# Prints the medians per dialog and their ratio (goal: 1.2 at most).
# Not part of CI.
#   bench/run_dialog_bench.sh [rounds]   (default: 7 timed opens of each dialog a side)
# FOLVANE_BENCH_BUILD names another build folder to use (default: build-bench).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-7}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}
under_load="$here/../shared/tools/under-load"
for program in Xvfb xprop; do
    command -v "$program" >/dev/null || { echo "$program is missing: sudo scripts/install-deps.sh" >&2; exit 2; }
done

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake -S "$here" -B "$build" -DFOLVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target dialog_bench filedialog >/dev/null

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The same build without its dialog program.
. "$here/bench/timing.sh"
. "$here/bench/samples.sh"
shipped="$build/Folvane.app"
inprocess="$work/Folvane.app"
bundle_without "$shipped" filedialog "$inprocess"

# A display of its own, and a home of the run's own.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1200x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME/Documents" "$HOME/Pictures"

set -- "$build/bench/dialog_bench" --shipped="$shipped" --inprocess="$inprocess" --rounds="$rounds"
echo "== quiet: $(load_line), $(nproc) cores"
"$@"
echo "== beside one busy process per core"
"$under_load" -n 1 -- "$@"
