#!/usr/bin/env bash
# Installs what is missing, builds Folvane (not its tests) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh folvane_app
exec "${FOLVANE_BUILD_DIR:-build}/Folvane.app/Contents/MacOS/Folvane"
