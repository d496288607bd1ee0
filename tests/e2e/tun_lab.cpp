/*
 * Sets up a small network for a test: a Shadowsocks server, a name server and a web origin in one
 * namespace, with the client side in another. setUp() writes the peers' files into the temporary
 * directory, starts the three processes and polls until their ports are bound, so it has to
 * succeed before fetch() can get a page. enterClient() and leaveClient() share one descriptor of
 * the namespace the thread came from. fetch(), adapterPresent() and routes() name the client
 * namespace themselves and work whether or not the thread has entered it.
 */
#include "tests/e2e/tun_lab.hpp"

#include "core/inbound/tun/tun_inbound.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace kelvra::test {

namespace {

using namespace std::chrono_literals;

// "/big": 1 MiB; any other path: a page that names the peer it was served to,
// "kelvra-tun-page from <address>".
constexpr const char* kOriginScript = R"(import http.server, sys
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/big":
            body = b"k" * 1048576
        else:
            body = ("kelvra-tun-page from " + self.client_address[0] + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer((sys.argv[1], int(sys.argv[2])), Page).serve_forever()
)";

// Tests before it sleeps, so a condition that already holds costs no delay. The deadline is looked
// at between calls only: a slow `ready` can overrun `limit`, and a limit of zero returns false
// without calling it.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace

std::string TunProgramLab::missing() {
  return NamespaceLab::missing({"ss-server", "unbound", "curl", "python3", "ss"});
}

TunProgramLab::TunProgramLab() : dir_(temp_.path()) {}

// setns() moves just the calling thread, so the lab has to be destroyed on the thread that entered
// the client namespace. The peers end here, before the members they depend on: the namespaces and
// the directory with their files.
TunProgramLab::~TunProgramLab() {
  leaveClient();
  peers_.clear();
}

// Port, cipher and password have to match the ss-server arguments in setUp(). The base64 part is a
// literal and does not follow a change of kTunLinePassword.
std::string TunProgramLab::lineLink() {
  // "aes-256-gcm:demo-password" in base64.
  return std::string("ss://YWVzLTI1Ni1nY206ZGVtby1wYXNzd29yZA@") + kServerAddress + ":8388";
}

std::string TunProgramLab::pageUrl() {
  return std::string("http://") + kTunOriginName + ":" + std::to_string(kTunOriginPort) + "/";
}

std::string TunProgramLab::setUp() {
  if (!namespaces_.ready()) return "the namespaces could not be made";
  const std::filesystem::path dir(dir_);
  std::ofstream(dir / "origin.py") << kOriginScript;
  std::ofstream(dir / "unbound.conf") << "server:\n"
                                         "  interface: "
                                      << kServerAddress
                                      << "\n"
                                         "  port: 53\n  do-ip6: no\n  access-control: 0.0.0.0/0 allow\n"
                                         "  username: \"\"\n  chroot: \"\"\n  directory: \""
                                      << dir_
                                      << "\"\n"
                                         "  pidfile: \"\"\n  use-syslog: no\n  logfile: \"\"\n  verbosity: 0\n"
                                         "  module-config: \"iterator\"\n  do-not-query-localhost: no\n"
                                         "  local-data: \""
                                      << kTunOriginName << ". A " << kServerAddress << "\"\n";
  namespaces_.set_name_server(namespaces_.server(), kServerAddress);
  namespaces_.set_name_server(client(), kAdapterDnsAddress);

  const std::string& server = namespaces_.server();
  // "-d" keeps unbound in the foreground; otherwise it would fork away from the process held in
  // peers_.
  peers_.push_back(NamespaceLab::start(server, {"unbound", "-d", "-c", (dir / "unbound.conf").string()}));
  peers_.push_back(NamespaceLab::start(
      server, {"ss-server", "-s", kServerAddress, "-p", "8388", "-k", kTunLinePassword, "-m", "aes-256-gcm"}));
  peers_.push_back(NamespaceLab::start(
      server, {"python3", (dir / "origin.py").string(), kServerAddress, std::to_string(kTunOriginPort)}));
  const bool listening = waitUntil(
      [&] {
        // Numeric output with a space after the port keeps ":53 " from matching a port such as
        // 5353.
        const auto sockets = NamespaceLab::run(server, {"ss", "-ltnu"}).out;
        return sockets.find(":8388 ") != std::string::npos && sockets.find(":53 ") != std::string::npos &&
               sockets.find(":" + std::to_string(kTunOriginPort) + " ") != std::string::npos;
      },
      10s);
  if (!listening) {
    std::string output;
    for (const auto& peer : peers_) output += peer->output();
    return "the server side did not start: " + output;
  }
  return {};
}

std::string TunProgramLab::serviceLauncher() const {
  const auto launcher = std::filesystem::path(dir_) / "in-client-namespace";
  if (!std::filesystem::exists(launcher)) {
    std::ofstream(launcher) << "#!/bin/sh\nexec ip netns exec " << client() << " \"$@\"\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  }
  return launcher.string();
}

// The home descriptor is opened on the first call and kept, so entering twice does not replace it
// with the client namespace.
bool TunProgramLab::enterClient() {
  if (home_namespace_ < 0) {
    // A network namespace belongs to a thread; /proc/self would show the main thread's.
    home_namespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_namespace_ < 0) return false;
  }
  return NamespaceLab::enter(client());
}

bool TunProgramLab::leaveClient() {
  if (home_namespace_ < 0) return true;
  const bool back = ::setns(home_namespace_, CLONE_NEWNET) == 0;
  ::close(home_namespace_);
  home_namespace_ = -1;
  return back;
}

// Without "-f" curl exits with 0 on an HTTP error page too, so callers also compare the body.
RunResult TunProgramLab::fetch(const std::string& path) const {
  return NamespaceLab::run(client(), {"curl", "-s", "-S", "--max-time", "15", pageUrl() + path});
}

bool TunProgramLab::adapterPresent() const {
  return NamespaceLab::run(client(), {"ip", "link", "show", tun::kAdapterName}).status == 0;
}

std::string TunProgramLab::routes() const { return NamespaceLab::run(client(), {"ip", "route", "show"}).out; }

}  // namespace kelvra::test
