#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 19 (ASan + UBSan) into build-fuzz/ (or
# $KELVRA_FUZZ_BUILD_DIR) and runs each for a bounded time: $KELVRA_FUZZ_SECONDS
# seconds (default 30). Names given as arguments run only those targets
# (e.g. `bash scripts/fuzz.sh config_documents`); the ui_* targets fuzz the desktop
# interface's readers (answers, host events, the preferences file). Exit status is non-zero when a
# target finds a fault; the reproducer is left in build-fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${KELVRA_FUZZ_SECONDS:-30}
jobs=${KELVRA_JOBS:-4}

targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in "$root"/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

CC=clang-19 CXX=clang++-19 cmake -S "$root" -B "$build" -G Ninja \
  -DKELVRA_FUZZ=ON -DKELVRA_BUILD_TESTS=OFF -DKELVRA_BUILD_BENCH=OFF >/dev/null
# Only what the chosen targets need (the ui_* targets bring the desktop interface).
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/findings"
status=0
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$name-" -print_final_stats=0 \
      "$corpus" "${seeds[@]}" 2>"$build/findings/$name.log"; then
    echo "fuzz: $name FAILED (see $build/findings/$name.log)"
    tail -n 30 "$build/findings/$name.log"
    status=1
  else
    grep -E "^Done|#[0-9]+.*DONE" "$build/findings/$name.log" | tail -n 1 || true
  fi
done
exit $status
