#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KELVRA_BUILD_DIR).
# Extra arguments go to cmake's configure step, e.g. -DKELVRA_SANITIZE=address.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVRA_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
