#!/usr/bin/env bash
# Sets up the machine, builds, and runs the service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVRA_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" -DKELVRA_BUILD_BENCH=OFF
"$build/win_service/kelvra_service" "$@" || true
