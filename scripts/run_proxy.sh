#!/usr/bin/env bash
# The proxy-only run of scripts/run.sh: sets up the machine, builds, and runs the service
# alone in proxy mode, without the desktop program.
#
#   bash scripts/run.sh --proxy-only             a self-contained run: a local ss-server
#                                                with a fresh password is the line, beside
#                                                a local page and a local name server
#   bash scripts/run.sh --proxy-only 'ss://…'    the given line ("ss://" or "atls://");
#                                                names are resolved by the system's resolvers
#   bash scripts/run.sh --proxy-only - < FILE    the same, the line read from standard
#                                                input, so that its password stands in no
#                                                program's arguments
#
# The SOCKS port is 127.0.0.1:1086, the HTTP port 127.0.0.1:1088 and the DNS port
# 127.0.0.1:1053. Ctrl-C stops the run and everything the script started.
set -euo pipefail
# Every file made here holds or sits beside a secret: only the user may read them.
umask 077
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVRA_BUILD_DIR:-$root/build}
line=${1:-}
if [[ $line == - ]]; then
  IFS= read -r line || true
fi

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target kelvra_service kelvractl

source "$root/scripts/run_peers.sh"
require_free_ports 1053 1086 1088

work=$(mktemp -d /tmp/kelvra-run-XXXXXX)
trap run_cleanup EXIT
trap 'exit 0' INT TERM

# With a given line the name server forwards other names to the system's resolvers.
start_name_server ${line:+forward}

examples=()
if [[ -z $line ]]; then
  start_line_server
  start_page
  line=$ss_line
  examples+=("curl -x socks5h://127.0.0.1:1086 http://127.0.0.1:$web_port/"
             "curl -x http://127.0.0.1:1088 http://127.0.0.1:$web_port/")
else
  examples+=("curl -x socks5h://127.0.0.1:1086 https://example.com/"
             "curl -x http://127.0.0.1:1088 https://example.com/")
fi
examples+=("dig @127.0.0.1 -p 1053 kelvra.test")

# The two documents: the environment document encrypted with a fresh body key, and a
# configuration that sends every name question to the local name server. The key only
# ever stands in its file (mode 0600), never in a program's arguments.
openssl rand -hex 32 > "$work/body.key"
mkdir -p "$work/root/acl"
: > "$work/root/acl/default.conf"
env_doc=$(printf '{"host":"https://127.0.0.1:9","rpath":"%s/root","token":"0123456789abcdef","user":{"uid":1,"flow":1073741824,"pflow":0},"device":{"did":"local","host":"%s","version":"1","app_version":"1","platform":"linux"}}' \
  "$work" "$(hostname)")
printf '%s' "$env_doc" | python3 -c '
import base64, sys
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key = bytes.fromhex(open(sys.argv[1]).read().strip())
padder = padding.PKCS7(128).padder()
plain = padder.update(sys.stdin.buffer.read()) + padder.finalize()
encryptor = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).encryptor()
print(base64.b64encode(encryptor.update(plain) + encryptor.finalize()).decode(), end="")
' "$work/body.key" > "$work/env"
dns="127.0.0.1:$dns_port"
printf '{"log":{"level":"info","output":"console"},"dns":{"platform":{"secure":"%s","bare":"%s"},"local_dns":{"strategy":"direct","direct_dns":"%s"}}}' \
  "$dns" "$dns" "$dns" > "$work/config"
printf '%s' "$line" |
  python3 -c 'import json,sys; print(json.dumps({"id":1,"tag":"line","type":"normal","settings":sys.stdin.read()}))' \
  > "$work/line.json"

pipe="$work/run/kelvra_service_pipe"
KELVRA_PIPE_PATH="$pipe" KELVRA_BODY_KEY_FILE="$work/body.key" KELVRA_LOG_DIR="$work/log" \
  "$build/service/kelvra_service" --env-file "$work/env" --config-file "$work/config" &
main_pid=$!
for _ in $(seq 100); do [[ -S $pipe ]] && break; sleep 0.1; done
ctl=("$build/tools/kelvractl" --pipe "$pipe")
if ! "${ctl[@]}" --until Started --timeout 15 start-proxy "$work/line.json" | grep -q '^Started|'; then
  echo "run.sh: the proxy run did not start" >&2
  exit 1
fi

cat <<EOF

Kelvra is running in proxy mode.
  SOCKS port  127.0.0.1:1086  (SOCKS4, SOCKS4a, SOCKS5; HTTP is detected too)
  HTTP port   127.0.0.1:1088
  DNS port    127.0.0.1:1053

Try, from another terminal:
EOF
for example in "${examples[@]}"; do echo "  $example"; done
echo
echo "Ctrl-C stops it."
wait "$main_pid"
