#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the test peers and
# the benchmarks need. Idempotent: packages already present are skipped, and the
# package lists are refreshed at most once per run.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang-19 clang-format-19 libclang-rt-19-dev lld-19
  # libraries
  libboost1.81-dev libssl-dev libsodium-dev libnghttp2-dev libmaxminddb-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev librust-blake3-dev
  qt6-base-dev qt6-svg-dev
  # the desktop interface: Chinese glyphs, and a real window without a display
  fonts-wqy-microhei xvfb xauth
  # test peers and tools
  shadowsocks-libev simple-obfs microsocks unbound dnsutils socat curl openssl
  iproute2 nghttp2-server nghttp2-client b3sum python3 python3-cryptography
  libmaxmind-db-writer-perl iperf3 dnsperf dnsmasq-base wrk stress-ng
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's shadowsocks-libev starts a system-wide ss-server on install; tests run their own.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet shadowsocks-libev 2>/dev/null; then
  systemctl stop shadowsocks-libev || true
fi
echo "setup: all packages present"
