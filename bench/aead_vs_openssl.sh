#!/usr/bin/env bash
# Seal throughput of the shadowsocks AEAD methods at 16 KiB beside `openssl speed`
# on the same machine, printed as a ratio table. Not a test; it never fails a build.
# Usage: bench/aead_vs_openssl.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
bench="$build/bench/bench_aead_throughput"
[[ -x $bench ]] || { echo "build $bench first" >&2; exit 1; }

json=$("$bench" --benchmark_filter=BM_Seal --benchmark_min_time=0.5 --benchmark_format=json 2>/dev/null)

printf '%-24s %14s %14s %7s\n' method "ours MB/s" "openssl MB/s" ratio
for pair in aes_128_gcm:aes-128-gcm aes_256_gcm:aes-256-gcm chacha20_ietf_poly1305:chacha20-poly1305; do
  ours_name=${pair%%:*}
  evp=${pair##*:}
  ours=$(python3 -c 'import json,sys; d=json.load(sys.stdin); print(next(b["bytes_per_second"] for b in d["benchmarks"] if b["name"].endswith(sys.argv[1])))' "$ours_name" <<<"$json")
  theirs=$(openssl speed -evp "$evp" -bytes 16384 -seconds 1 -mr 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
  python3 -c 'import sys; o,t=float(sys.argv[2]),float(sys.argv[3]); print(f"{sys.argv[1]:<24} {o/1e6:14.0f} {t/1e6:14.0f} {o/t:7.2f}")' "$ours_name" "$ours" "$theirs"
done
