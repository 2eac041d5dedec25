#!/usr/bin/env bash
# Configures and builds Folvane into build/ (or $FOLVANE_BUILD_DIR); with target
# names, builds only those. run.sh and test.sh configure the folder the same
# way, so one after the other builds only what the first did not.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${FOLVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOLVANE_BUILD_TESTS=ON -DFOLVANE_WERROR=ON >/dev/null
# A header added since the last build may be missed by the moc step of an
# existing build folder; dropping its stamps makes it look at every header again.
rm -f "$build_dir"/src/*_autogen/timestamp "$build_dir"/tests/*_autogen/timestamp
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
