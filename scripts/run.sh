#!/usr/bin/env bash
# Sets up the machine, builds, and opens the desktop program against local peers.
#
#   bash scripts/run.sh                       the desktop program `kelvra`, self-contained:
#                                             the test account service serves a demo
#                                             account whose line is a local ss-server, beside
#                                             a local page and a local name server; the
#                                             demo login and a curl command are printed
#   xvfb-run -a bash scripts/run.sh           the same without a display
#   bash scripts/run.sh --proxy-only [LINE]   the service alone in proxy mode
#                                             (scripts/run_proxy.sh: LINE is "ss://…",
#                                             "atls://…" or "-" to read it from stdin)
#
# Closing the window or Ctrl-C stops the run and everything the script started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

case ${1:-} in
  --proxy-only)
    shift
    exec bash "$root/scripts/run_proxy.sh" "$@"
    ;;
  "") ;;
  -h | --help)
    sed -n '2,14s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  ss://* | atls://* | -)
    echo "run.sh: a given line runs the service alone: bash scripts/run.sh --proxy-only 'ss://…' (or - < FILE)" >&2
    exit 2
    ;;
  *)
    echo "run.sh: unknown argument $1 (bash scripts/run.sh --help)" >&2
    exit 2
    ;;
esac

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  cat >&2 <<'EOF'
run.sh: there is no display ($DISPLAY and $WAYLAND_DISPLAY are empty) to open the
desktop program on. Open it on a virtual display:

    xvfb-run -a bash scripts/run.sh

(xvfb-run comes with the Debian package xvfb, which scripts/setup.sh installs), or run
the service alone: bash scripts/run.sh --proxy-only
EOF
  exit 1
fi

exec bash "$root/scripts/run_desktop.sh"
