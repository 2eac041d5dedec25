#!/bin/sh
# The rename that takes no name from another file, on a FUSE share that
# knows no RENAME_NOREPLACE (bench/linkshare.py), while another program puts
# its own file under the old name right after the link: through the same
# mount, or through another client of the share. Once on a share that
# numbers its names (the two names of one file show different numbers) and
# once on one that shows its files' numbers and keeps them cached a second.
# Each case counts, over its tries, the other program's files the rename
# removed (no call closes that race on such a share; the fewer the better)
# and the renamed files lost (never). Then the share refuses to remove the
# old name, whose file another client replaced at once, or 0 to 1 ms after
# the refusal: the renamed file must keep its new name in every try. Not
# part of CI.
#   bench/run_renamerace_bench.sh [tries] [data folder]   (defaults: 200, /tmp/folvane-renamerace-bench)
# Needs /dev/fuse; installs fuse3 and python3-fusepy when they are missing
# (the project itself needs neither). FOLVANE_BENCH_BUILD names another
# build folder (default: build-bench); FOLVANE_RENAMERACE_BENCH a build of
# renamerace_bench to run instead of this tree's (an earlier version's, to
# compare).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
tries=${1:-200}
data=${2:-/tmp/folvane-renamerace-bench}
build=${FOLVANE_BENCH_BUILD:-"$here/build-bench"}

fusepy_found() { python3 -c 'import sys; sys.path.insert(0, "/usr/lib/python3/dist-packages"); import fusepy' 2>/dev/null; }
if [ -e /dev/fuse ] && { ! command -v fusermount >/dev/null || ! fusepy_found; }; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fuse3 python3-fusepy >/dev/null || true
fi
if [ ! -e /dev/fuse ] || ! command -v fusermount >/dev/null || ! fusepy_found; then
    echo "skipped: needs /dev/fuse and the packages fuse3 and python3-fusepy" >&2
    exit 0
fi
bench=${FOLVANE_RENAMERACE_BENCH:-}
if [ -z "$bench" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_TESTS=OFF >/dev/null
    fi
    cmake -S "$here" -B "$build" -DFOLVANE_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" -j3 --target renamerace_bench >/dev/null
    bench="$build/bench/renamerace_bench"
fi

mount_pid=
unmount() {
    [ -n "$mount_pid" ] || return 0
    fusermount -u "$data/mnt" 2>/dev/null || umount -l "$data/mnt" 2>/dev/null || true
    wait "$mount_pid" 2>/dev/null || true
    mount_pid=
}
trap unmount EXIT
# Mounts a fresh share with the options of linkshare.py given.
mount_share() {
    unmount
    rm -rf "$data/src"
    mkdir -p "$data/src" "$data/mnt"
    python3 "$here/bench/linkshare.py" "$data/src" "$data/mnt" "$@" &
    mount_pid=$!
    i=0
    while ! mountpoint -q "$data/mnt" && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
}

for numbers in names files; do
    options=
    [ $numbers = files ] && options=--files
    mount_share $options
    for who in mount client; do
        echo "a share that numbers its $numbers, another program through the $who: $("$bench" "$data/mnt" "$data/src" "$tries" "$who")"
    done
    mount_share $options --refuse a --replace-after-link
    echo "a share that numbers its $numbers, refusing to remove the old name another client replaced: $("$bench" "$data/mnt" "$data/src" "$tries" share)"
    mount_share $options --refuse a --replace-after-refusal
    echo "a share that numbers its $numbers, refusing to remove the old name, another client's file there 0-1 ms later: $("$bench" "$data/mnt" "$data/src" "$tries" share)"
done
