#include "tests/dns/unbound_peer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace kelvra::dns::testing {

namespace fs = std::filesystem;

namespace {

pid_t spawn(const std::vector<std::string>& argv, const fs::path& output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

const char* kZone = R"(
  local-zone: "example.test." static
  local-data: "example.test. 3600 IN SOA ns.example.test. admin.example.test. 1 3600 600 86400 60"
  local-data: "www.example.test. 300 IN A 192.0.2.1"
  local-data: "www.example.test. 300 IN A 192.0.2.2"
  local-data: "www.example.test. 300 IN AAAA 2001:db8::1"
  local-data: "www.example.test. 300 IN MX 10 mail.example.test."
  local-data: "mail.example.test. 300 IN A 192.0.2.25"
  local-data: "v4only.example.test. 300 IN A 192.0.2.4"
  local-data: "alias.example.test. 300 IN CNAME www.example.test."
  local-data: "cn.example.test. 300 IN A 198.51.100.7"
  local-data: "cn.example.test. 300 IN A 203.0.113.9"
)";

}  // namespace

bool on_path(const std::string& program) {
  return run_program({"sh", "-c", "command -v " + program}) == 0;
}

int run_program(const std::vector<std::string>& argv, const fs::path& output) {
  pid_t pid = spawn(argv, output);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint16_t free_port() {
  // A port free for both TCP and UDP.
  for (int tries = 0; tries < 50; ++tries) {
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(t, reinterpret_cast<sockaddr*>(&a), &len);
    int u = socket(AF_INET, SOCK_DGRAM, 0);
    bool ok = bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(u);
    close(t);
    if (ok) return ntohs(a.sin_port);
  }
  return 0;
}

bool wait_for_tcp(std::uint16_t port, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

UnboundPeer::UnboundPeer() {
  if (!on_path("unbound") || !on_path("openssl")) {
    skip_reason_ = "unbound or openssl not installed";
    return;
  }
  char pattern[] = "/tmp/kelvra-unbound-XXXXXX";
  dir_ = mkdtemp(pattern);
  auto p = [&](const char* f) { return (dir_ / f).string(); };
  std::ofstream(dir_ / "server.ext") << "subjectAltName=DNS:dns.test,IP:127.0.0.1\n";
  const std::vector<std::vector<std::string>> pki = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
       "-subj", "/CN=Kelvra DNS Test CA", "-keyout", p("ca.key"), "-out", p("ca.pem")},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=dns.test",
       "-keyout", p("server.key"), "-out", p("server.csr")},
      {"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
       "-CAcreateserial", "-days", "2", "-extfile", p("server.ext"), "-out", p("server.pem")},
  };
  for (const auto& cmd : pki)
    if (run_program(cmd, dir_ / "openssl.log") != 0) {
      skip_reason_ = "openssl could not make the test PKI";
      return;
    }
  port_ = free_port();
  tls_port_ = free_port();
  https_port_ = free_port();
  std::ofstream conf(dir_ / "unbound.conf");
  conf << "server:\n"
       << "  directory: \"" << dir_.string() << "\"\n  chroot: \"\"\n  username: \"\"\n"
       << "  pidfile: \"" << p("unbound.pid") << "\"\n  use-syslog: no\n  logfile: \"\"\n"
       << "  do-daemonize: no\n  do-ip6: no\n  verbosity: 0\n  num-threads: 1\n"
       << "  interface: 127.0.0.1@" << port_ << "\n  interface: 127.0.0.1@" << tls_port_
       << "\n  interface: 127.0.0.1@" << https_port_ << "\n  port: " << port_ << "\n  tls-port: " << tls_port_
       << "\n  https-port: " << https_port_ << "\n  tls-service-key: \"" << p("server.key")
       << "\"\n  tls-service-pem: \"" << p("server.pem") << "\"\n"
       << "  access-control: 127.0.0.0/8 allow\n  module-config: \"iterator\"\n"
       << "  rrset-roundrobin: no\n  local-zone: \".\" refuse\n" << kZone;
  // Answers too long for one UDP reply, to make the client fall back to TCP.
  for (int i = 0; i < 12; ++i)
    conf << "  local-data: 'big.example.test. 300 IN TXT \"" << i << std::string(200, 'x') << "\"'\n";
  conf.close();
  start();
}

bool UnboundPeer::start() {
  if (dir_.empty() || pid_ > 0) return pid_ > 0;
  pid_ = spawn({"unbound", "-d", "-c", (dir_ / "unbound.conf").string()}, dir_ / "unbound.log");
  if (pid_ < 0 || !wait_for_tcp(port_, 10) || !wait_for_tcp(tls_port_, 5) || !wait_for_tcp(https_port_, 5)) {
    stop();
    skip_reason_ = "unbound did not start, see " + (dir_ / "unbound.log").string();
    return false;
  }
  return true;
}

void UnboundPeer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

UnboundPeer::~UnboundPeer() {
  stop();
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

}  // namespace kelvra::dns::testing
