#!/usr/bin/env bash
# The default run of scripts/run.sh: sets up the machine, builds, and opens the desktop
# program `kelvra` against local peers only:
#   - the test account service (build/tests/kelvra_test_account_service) with its demo
#     account, whose line is
#   - a local ss-server with a fresh password, beside
#   - a local page (also the lines' latency probe) and a local name server (the
#     account's DNS and the line's, answers kelvra.test and nothing else); the demo's
#     platform rule sends kelvra.test through the line in every proxy mode.
# The program keeps its preferences and files in the run's own folder, so every run
# starts logged out. Secrets stand only in files of mode 0600: the body key, the client
# key, ss-server's configuration and the account service's scenario with the line.
# Closing the window or Ctrl-C stops the run and everything the script started.
set -euo pipefail
# Every file made here holds or sits beside a secret: only the user may read them.
umask 077
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVRA_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target kelvra kelvra_service kelvra_test_account_service

work=$(mktemp -d /tmp/kelvra-run-XXXXXX)
source "$root/scripts/run_peers.sh"
trap run_cleanup EXIT
trap 'exit 0' INT TERM
require_free_ports 1086 1088  # the SOCKS and HTTP ports of the program's service

start_name_server
start_line_server  # resolves through the name server above, so it knows kelvra.test
start_page
# A file big enough to show on the connect page's counters, which count whole KiB.
head -c 1048576 /dev/zero > "$work/www/1mb"

# The account service: a fresh test PKI and body key, the demo login, the line and the
# name server handed over in a scenario file (mode 0600) rather than in its arguments.
# A fresh password each run, in the form the login page takes (6 to 12 letters or digits).
demo_email=demo@kelvra.test
demo_password=$(openssl rand -hex 4)
openssl rand -hex 32 > "$work/body.key"
printf '%s\n' "$ss_line" |
  python3 -c '
import json, sys
line, email, password, dns = sys.stdin.readline().strip(), sys.argv[1], sys.argv[2], sys.argv[3]
print(json.dumps({"user": {"user_name": email, "password": password},
                  "ss_links": [line],
                  "dns": {"secure": dns, "bare": dns}}))
' "$demo_email" "$demo_password" "127.0.0.1:$dns_port" > "$work/scenario.json"
: > "$work/account.out"
"$build/tests/kelvra_test_account_service" --pki-dir "$work/pki" --body-key-file "$work/body.key" \
  --scenario "$work/scenario.json" --reports-without-cert > "$work/account.out" &
pids+=($!)
account_url=
for _ in $(seq 300); do
  read -r word account_url _ < "$work/account.out" 2>/dev/null || true
  [[ ${word:-} == listening && -n $account_url ]] && break
  account_url=
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $account_url ]]; then
  echo "run.sh: the test account service did not start" >&2
  exit 1
fi

export KELVRA_API_IP_HOST=$account_url
export KELVRA_API_RESOURCE_HOST=$account_url
export KELVRA_API_RESOLVE_HOST=$account_url
export KELVRA_API_CA_FILE=$work/pki/ca.pem
export KELVRA_API_CLIENT_CERT_FILE=$work/pki/client.pem
export KELVRA_API_CLIENT_KEY_FILE=$work/pki/client.key
export KELVRA_BODY_KEY_FILE=$work/body.key
export KELVRA_ACCOUNT_CA_FILE=$work/pki/ca.pem  # the service's flow reports
export KELVRA_SERVICE_PATH=$build/service/kelvra_service  # not beside kelvra in the build tree
export KELVRA_PIPE_PATH=$work/run/kelvra_service_pipe
export KELVRA_LOG_DIR=$work/log
export KELVRA_LOG=${KELVRA_LOG:-warn}
# The lines' latency test fetches the local page through each line, not a public one.
export KELVRA_PROBE_HOST=127.0.0.1 KELVRA_PROBE_PORT=$web_port
export XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache

cat <<EOF

Kelvra opens its window. Log in with e-mail and password:
  e-mail    $demo_email
  password  $demo_password
(account service $account_url, line: ss-server on 127.0.0.1:$ss_port)

Once connected, try from another terminal:
  curl --socks5-hostname 127.0.0.1:1086 http://kelvra.test:$web_port/
  curl -x http://127.0.0.1:1088 -o /dev/null http://kelvra.test:$web_port/1mb
kelvra.test goes through the line in every proxy mode (the demo's rule), so Receive grows
by 1024 K with the second; 127.0.0.1 goes through the line only in Global Proxy (the other
modes send private networks direct).

Closing the window or Ctrl-C stops it all.

EOF
"$build/host/kelvra" &
main_pid=$!
status=0
wait "$main_pid" || status=$?
main_pid=
exit "$status"
