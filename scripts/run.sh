#!/usr/bin/env bash
# Sets up the machine, builds, and runs the service in proxy mode.
#
#   bash scripts/run.sh             a self-contained run: a local ss-server with a fresh
#                                   password is the line, beside a local page and a
#                                   local name server
#   bash scripts/run.sh 'ss://…'    the given line ("ss://" or "atls://"); names are
#                                   resolved by the system's resolvers
#   bash scripts/run.sh - < FILE    the same, the line read from standard input, so that
#                                   its password stands in no program's arguments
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

for port in 1053 1086 1088; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run.sh: port $port is taken; stop what listens there first" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/kelvra-run-XXXXXX)
pids=()
service_pid=
cleanup() {
  trap - EXIT INT TERM
  if [[ -n $service_pid ]]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "run.sh: nothing listens on port $1" >&2
  return 1
}

# A local name server: answers kelvra.test itself; with a given line it forwards the
# rest to the system's resolvers.
dns_port=$(free_port)
dns_args=(-k -C /dev/null --no-hosts --bind-interfaces --listen-address=127.0.0.1 -p "$dns_port"
          --address=/kelvra.test/127.0.0.1 --pid-file="$work/dnsmasq.pid")
[[ -z $line ]] && dns_args+=(--no-resolv)
dnsmasq "${dns_args[@]}" &
pids+=($!)

examples=()
if [[ -z $line ]]; then
  # The password goes to ss-server in its configuration file, never in its arguments.
  password=$(openssl rand -hex 16)
  ss_port=$(free_port)
  printf '{"server":"127.0.0.1","server_port":%s,"password":"%s","method":"chacha20-ietf-poly1305"}\n' \
    "$ss_port" "$password" > "$work/ss.json"
  ss-server -c "$work/ss.json" &
  pids+=($!)
  web_port=$(free_port)
  mkdir -p "$work/www"
  echo "Hello through Kelvra" > "$work/www/index.html"
  python3 -m http.server --bind 127.0.0.1 --directory "$work/www" "$web_port" >/dev/null 2>&1 &
  pids+=($!)
  wait_for_port "$ss_port"
  wait_for_port "$web_port"
  line="ss://chacha20-ietf-poly1305:$password@127.0.0.1:$ss_port"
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
service_pid=$!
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
wait "$service_pid"
