# Loopback peers and the clean-up shared by run_desktop.sh and run_proxy.sh (sourced, not
# run). Expects `root`, `build` and `work` to be set and umask 077.

pids=()
# The pid stopped first and waited for (the service or the desktop program), so that it
# can end its own children before their peers go away.
main_pid=

run_cleanup() {
  trap - EXIT INT TERM
  if [[ -n $main_pid ]]; then
    kill -TERM "$main_pid" 2>/dev/null || true
    wait "$main_pid" 2>/dev/null || true
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

require_free_ports() {
  local port
  for port in "$@"; do
    if port_open "$port"; then
      echo "run.sh: port $port is taken; stop what listens there first" >&2
      exit 1
    fi
  done
}

wait_for_port() {
  for _ in $(seq 100); do
    port_open "$1" && return 0
    sleep 0.1
  done
  echo "run.sh: nothing listens on port $1" >&2
  return 1
}

# A local name server on `dns_port` that answers kelvra.test itself. With "forward" it
# passes other names to the system's resolvers, else it answers nothing else.
start_name_server() {
  dns_port=$(free_port)
  local args=(-k -C /dev/null --no-hosts --bind-interfaces --listen-address=127.0.0.1 -p "$dns_port"
              --address=/kelvra.test/127.0.0.1 --pid-file="$work/dnsmasq.pid")
  [[ ${1:-} == forward ]] || args+=(--no-resolv)
  dnsmasq "${args[@]}" &
  pids+=($!)
}

# A local ss-server with a fresh password on `ss_port`; `ss_line` is its link. The
# password goes to ss-server in its configuration file, never in its arguments. After
# start_name_server, ss-server looks names up there (so kelvra.test reaches the page).
start_line_server() {
  local password names=
  password=$(openssl rand -hex 16)
  ss_port=$(free_port)
  [[ -n ${dns_port:-} ]] && names=",\"nameserver\":\"127.0.0.1:$dns_port\""
  printf '{"server":"127.0.0.1","server_port":%s,"password":"%s","method":"chacha20-ietf-poly1305"%s}\n' \
    "$ss_port" "$password" "$names" > "$work/ss.json"
  ss-server -c "$work/ss.json" &
  pids+=($!)
  wait_for_port "$ss_port"
  ss_line="ss://chacha20-ietf-poly1305:$password@127.0.0.1:$ss_port"
}

# A local page on `web_port`.
start_page() {
  web_port=$(free_port)
  mkdir -p "$work/www"
  echo "Hello through Kelvra" > "$work/www/index.html"
  python3 -m http.server --bind 127.0.0.1 --directory "$work/www" "$web_port" >/dev/null 2>&1 &
  pids+=($!)
  wait_for_port "$web_port"
}
