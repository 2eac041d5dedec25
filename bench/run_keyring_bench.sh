#!/bin/sh
# Builds and runs the keyring benchmark once in each state of the keyring, each
# in a session bus of its own (tests/settings/keyring-session.sh), with a
# private home. Not part of CI.
#   bench/run_keyring_bench.sh
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-bench"
export QT_QPA_PLATFORM=offscreen

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLVANE_BUILD_BENCH=ON \
    -DFOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target keyring_bench >/dev/null
bench="$build/bench/keyring_bench"

for state in answering paused locked nocollection absent; do
    home=$(mktemp -d)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_RUNTIME_DIR="$home/run" \
        sh "$here/tests/settings/keyring-session.sh" "$state" "$(command -v dbus-run-session)" \
        "$(command -v gnome-keyring-daemon)" "$bench" 2>/dev/null
    rm -rf "$home"
done
