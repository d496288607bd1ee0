#!/usr/bin/env bash
# Pictures of the interface's screens, in English and Chinese, for people to look at.
# The interface tests assert what each screen shows; run once more with KELVRA_SCREENS_DIR
# set, they also save the screens they check, to build/screens/<name>_<en|zh>.png. As
# root, the desktop program's journey end to end (in a network namespace of its own) is
# added to build/screens/gallery/. A plain test run writes no pictures.
#
#   bash scripts/gallery.sh           every screen
#   bash scripts/gallery.sh REGEX     only the test programs whose names match REGEX
#                                     (for example: bash scripts/gallery.sh store)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVRA_BUILD_DIR:-$root/build}
filter=${1:-.}

case $filter in
  -h | --help)
    sed -n '2,10s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
esac

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"

screens=$build/screens
rm -rf "$screens"
mkdir -p "$screens"
labels=(-L ui)
if [[ $(id -u) -eq 0 ]]; then
  labels=(-L 'ui|e2e')
else
  echo "gallery.sh: not root, so the desktop program's journey (build/screens/gallery/) is left out" >&2
fi

status=0
(cd "$build" && KELVRA_SCREENS_DIR=$screens ctest "${labels[@]}" -R "$filter" --output-on-failure -j 4) || status=$?
count=$(find "$screens" -name '*.png' | wc -l)
echo "gallery.sh: $count pictures in $screens"
if [[ $status -ne 0 ]]; then
  echo "gallery.sh: some screens did not show what their tests expect (above); their pictures may be missing" >&2
fi
exit "$status"
