#!/usr/bin/env bash
# Installs what is missing, builds Folvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh -DFOLVANE_BUILD_TESTS=OFF
exec "${FOLVANE_BUILD_DIR:-build}/Folvane.app/Contents/MacOS/Folvane"
