# What the scripts that set whole runs beside command-line peers share:
# sourced after `here` is set. Builds peers_bench and the page helper (and the
# bundled qf program where this build has it), points the page reader at the
# helper, and sources the timing helpers.
#   needs: here; optional: peer_packages (Debian packages of the peers)
export QT_QPA_PLATFORM=offscreen
build="$here/build-bench"
for package in ${peer_packages:-}; do
    dpkg -s "$package" >/dev/null 2>&1 || apt-get install -y "$package" >/dev/null
done
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
targets="peers_bench pagehelper"
# The optimizer's rewrite of a file may run in the bundled qf program, and
# the calls on a user's files in the file-call helper, as in the application.
cmake --build "$build" --target help | grep -q '^qf:' && targets="$targets qf"
cmake --build "$build" --target help | grep -q '^filecalls:' && targets="$targets filecalls"
# shellcheck disable=SC2086
cmake --build "$build" -j3 --target $targets >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/peers_bench"
. "$here/bench/timing.sh"
. "$here/bench/samples.sh"

# A row of the figures table: name, wall ms, CPU ms, peak PSS MB, processes.
table_head() { printf '%-44s %9s %9s %8s %6s\n' "" "wall ms" "CPU ms" "PSS MB" "procs"; }
table_row() { printf '%-44s %9s %9s %8s %6s\n' "$1" "$2" "$3" "$4" "$5"; }

# Sets two TIFFs side by side: their summaries, then page by page pixel size,
# compression, depth and photometric, and the file sizes. $1 ours, $2 the peer's.
compare_tiffs() {
    echo "outputs:"
    echo "  ours: $(tiffsummary "$1")"
    echo "  peer: $(tiffsummary "$2")"
    tiffshape "$1" >"$1.shape"
    tiffshape "$2" >"$2.shape"
    if cmp -s "$1.shape" "$2.shape"; then
        echo "  page by page: the same pages, pixel sizes, compression, depth and photometric"
    else
        echo "  page by page: DIFFERENT (first differences, < ours, > peer):"
        diff "$1.shape" "$2.shape" | grep '^[<>]' | head -6 | sed 's/^/    /'
    fi
    echo "  file sizes: ours $(stat -c %s "$1"), peer $(stat -c %s "$2") bytes"
}

# The head of one run's table: its title, the machine's load, the columns.
run_head() {
    echo "== $1"
    load_line
    table_head
}

# Measures our side (see measure), stops the script when it failed, prints its
# row and its PSS peak by process, and sets ours_ms, ours_cpu and ours_pss.
# $1: the row's name, $2: the file for its output, then the command.
measure_ours() {
    ours_name=$1
    shift
    measure "$@"
    [ "$rc" = 0 ] || { echo "$ours_name failed:"; tail -20 "$1"; exit 1; }
    ours_ms=$wall_ms ours_cpu=$cpu_ms ours_pss=$pss_mb
    table_row "$ours_name" "$wall_ms" "$cpu_ms" "$pss_mb" "$procs"
    echo "    PSS at its peak by process, MB: $pss_split"
}

