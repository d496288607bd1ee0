#!/usr/bin/env bash
# Every C++ file of ours is laid out as .clang-format says (clang-format 19 from Debian).
# Lists the files that differ and exits 1; `clang-format-19 -i FILE` fixes one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
formatter=$(command -v clang-format-19 || true)
if [ -z "$formatter" ]; then
  echo "format: clang-format-19 is missing (bash scripts/setup.sh installs it)" >&2
  exit 1
fi
unformatted=$(git ls-files -z -- '*.cpp' '*.hpp' '*.h' |
  xargs -0 -n 40 -P "$(nproc)" "$formatter" --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "$unformatted"
  echo "format: $(echo "$unformatted" | wc -l) file(s) differ from .clang-format (clang-format-19 -i FILE)"
  exit 1
fi
