#!/usr/bin/env bash
# Installs what is missing, builds Folvane with its tests (warnings are errors)
# and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export FOLVANE_BUILD_DIR="${FOLVANE_BUILD_DIR:-build}"
./scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$FOLVANE_BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
