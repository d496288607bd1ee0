#!/usr/bin/env bash
# Sets up the machine, builds (warnings are errors), and runs every test. Exit status is ctest's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVRA_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/checks/run_all.sh"
bash "$root/scripts/build.sh" -DKELVRA_WERROR=ON "$@"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
