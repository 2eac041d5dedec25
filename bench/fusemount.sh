# Sourced by the benchmarks that read documents through the slow-mount tool
# (../shared/tools/slow-mount): with $here (the project) and $build set, and
# the benchmark's program named in $bench_program, it makes sure the tool can
# run (installing fuse3 and python3-fusepy when they are missing: the project
# itself needs neither), ends the benchmark with "skipped" where FUSE cannot
# be used, builds that program with the page helper and qf, and sets
# $mount_tool and $bench.
mount_tool=${FOLVANE_SLOW_MOUNT:-"$here/../shared/tools/slow-mount"}
export QT_QPA_PLATFORM=offscreen

fusepy_found() { python3 -c 'import sys; sys.path.insert(0, "/usr/lib/python3/dist-packages"); import fusepy' 2>/dev/null; }
if [ -e /dev/fuse ] && { ! command -v fusermount3 >/dev/null || ! fusepy_found; }; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fuse3 python3-fusepy >/dev/null || true
fi
if [ ! -x "$mount_tool" ] || [ ! -e /dev/fuse ] || ! command -v fusermount3 >/dev/null ||
    ! fusepy_found; then
    echo "skipped: needs $mount_tool, /dev/fuse and the packages fuse3 and python3-fusepy" >&2
    exit 0
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake -S "$here" -B "$build" -DFOLVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target "$bench_program" pagehelper qf filecalls >/dev/null
export FOLVANE_BUNDLE_DIR="$build/Folvane.app"
bench="$build/bench/$bench_program"

# Waits for a mount just started to show `$1`, a name of its source, ten
# seconds at most; the benchmark ends where it does not come.
await_mount() {
    tries=0
    until [ -e "$1" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "the mount that should show $1 did not come" >&2; exit 1; }
        sleep 0.1
    done
}
