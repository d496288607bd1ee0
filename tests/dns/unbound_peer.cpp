#include "tests/dns/unbound_peer.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/test_pki.hpp"

namespace kelvra::dns::test {

namespace fs = std::filesystem;

namespace {

using kelvra::test::free_tcp_port;
using kelvra::test::have_program;
using kelvra::test::run_program;
using kelvra::test::wait_for_tcp_port;
using namespace std::chrono_literals;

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

UnboundPeer::UnboundPeer() {
  if (!have_program("unbound")) {
    skip_reason_ = "unbound not installed";
    return;
  }
  temp_.emplace("kelvra-unbound");
  dir_ = temp_->path();
  auto p = [&](const char* f) { return (dir_ / f).string(); };
  // The test PKI's CA lands in dir_/ca.pem (ca_file()).
  kelvra::test::TestPki pki(dir_);
  if (!pki.ok()) {
    skip_reason_ = "the test PKI could not be made";
    return;
  }
  const auto server = pki.issue("dns", kelvra::test::TestKeyType::EcdsaP256, {"dns.test", "127.0.0.1"});
  port_ = free_tcp_port();
  tls_port_ = free_tcp_port();
  https_port_ = free_tcp_port();
  std::ofstream conf(dir_ / "unbound.conf");
  conf << "server:\n"
       << "  directory: \"" << dir_.string() << "\"\n  chroot: \"\"\n  username: \"\"\n"
       << "  pidfile: \"" << p("unbound.pid") << "\"\n  use-syslog: no\n  logfile: \"\"\n"
       << "  do-daemonize: no\n  do-ip6: no\n  verbosity: 0\n  num-threads: 1\n"
       << "  interface: 127.0.0.1@" << port_ << "\n  interface: 127.0.0.1@" << tls_port_ << "\n  interface: 127.0.0.1@"
       << https_port_ << "\n  port: " << port_ << "\n  tls-port: " << tls_port_ << "\n  https-port: " << https_port_
       << "\n  tls-service-key: \"" << server.key << "\"\n  tls-service-pem: \"" << server.cert << "\"\n"
       << "  access-control: 127.0.0.0/8 allow\n  module-config: \"iterator\"\n"
       << "  rrset-roundrobin: no\n  local-zone: \".\" refuse\n"
       << kZone;
  // Answers too long for one UDP reply, to make the client fall back to TCP.
  for (int i = 0; i < 12; ++i)
    conf << "  local-data: 'big.example.test. 300 IN TXT \"" << i << std::string(200, 'x') << "\"'\n";
  conf.close();
  start();
}

bool UnboundPeer::start() {
  if (dir_.empty() || process_) return process_ != nullptr;
  process_ = std::make_unique<kelvra::test::ChildProcess>(
      std::vector<std::string>{"unbound", "-d", "-c", (dir_ / "unbound.conf").string()});
  const auto* server = process_.get();
  if (!wait_for_tcp_port(port_, 10s, server) || !wait_for_tcp_port(tls_port_, 5s, server) ||
      !wait_for_tcp_port(https_port_, 5s, server)) {
    skip_reason_ = "unbound did not start: " + process_->output();
    stop();
    return false;
  }
  return true;
}

void UnboundPeer::stop() { process_.reset(); }

namespace {

UnboundPeer* the_peer = nullptr;

class UnboundEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    the_peer = new UnboundPeer();
    if (the_peer->running()) setenv("KELVRA_EXTRA_CA_FILE", the_peer->ca_file().c_str(), 1);
  }
  void TearDown() override {
    delete the_peer;
    the_peer = nullptr;
  }
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new UnboundEnvironment);

}  // namespace

UnboundPeer& shared_unbound_peer() { return *the_peer; }

UnboundPeer::~UnboundPeer() { stop(); }

}  // namespace kelvra::dns::test
