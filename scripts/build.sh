#!/usr/bin/env bash
# Configures and builds Folvane into build/ (or $FOLVANE_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${FOLVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# A header added since the last build may be missed by the moc step of an
# existing build folder; dropping its stamps makes it look at every header again.
rm -f "$build_dir"/src/*_autogen/timestamp "$build_dir"/tests/*_autogen/timestamp
cmake --build "$build_dir" --parallel "$(nproc)"
