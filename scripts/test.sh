#!/usr/bin/env bash
# Installs what is needed, builds and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "${BUILD_DIR:-$top/build}"
# The integration tests mostly wait for the network, so twice as many run as there are cores.
ctest --output-on-failure --timeout 300 -j "$(($(nproc) * 2))"
