/*
 * Runs one unbound process for the whole test program. A GoogleTest environment creates it before
 * the first test, points KELVRA_EXTRA_CA_FILE at its test CA, and destroys it after the last.
 * Construction makes a certificate, picks ports and writes the configuration; stop and start then
 * reuse that directory and those ports. A setup that fails leaves no process, only a reason that
 * tests show when they skip.
 */
#include "tests/dns/unbound_peer.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/test_pki.hpp"

namespace kelvra::dns::test {

namespace fs = std::filesystem;

namespace {

using kelvra::test::have_program;
using kelvra::test::Serves;

// In a static zone an unlisted name gives NXDOMAIN, while a listed name without the asked type,
// such as AAAA for v4only.example.test, gives an empty answer. Tests rely on both, and on the
// order of the two cn.example.test addresses.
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
  // The test PKI's CA lands in dir_/ca.pem (ca_file()).
  kelvra::test::TestPki pki(dir_);
  if (!pki.ok()) {
    skip_reason_ = "the test PKI could not be made";
    return;
  }
  const auto server = pki.issue("dns", kelvra::test::TestKeyType::EcdsaP256, {"dns.test", "127.0.0.1"});
  // The configuration is written inside the callback because the ports are known only there. Their
  // order follows the list of services: DNS, TLS, HTTPS.
  auto started = kelvra::test::start_on_free_ports(
      [&](const std::vector<std::uint16_t>& ports) {
        write_config(server, ports);
        return std::vector<std::string>{"unbound", "-d", "-c", (dir_ / "unbound.conf").string()};
      },
      {Serves::TcpAndUdp, Serves::Tcp, Serves::Tcp});
  if (!started) {
    skip_reason_ = "unbound did not start: " + started.error();
    return;
  }
  port_ = started->port(0);
  tls_port_ = started->port(1);
  https_port_ = started->port(2);
  process_ = std::move(started->process);
}

void UnboundPeer::write_config(const kelvra::test::TestCertFiles& server, const std::vector<std::uint16_t>& ports) {
  auto p = [&](const char* f) { return (dir_ / f).string(); };
  const auto dns = ports[0], tls = ports[1], https = ports[2];
  // Closed and flushed when the function returns, so the file is complete before unbound is
  // started on it.
  std::ofstream conf(dir_ / "unbound.conf");
  conf << "server:\n"
       << "  directory: \"" << dir_.string() << "\"\n  chroot: \"\"\n  username: \"\"\n"
       << "  pidfile: \"" << p("unbound.pid") << "\"\n  use-syslog: no\n  logfile: \"\"\n"
       << "  do-daemonize: no\n  do-ip6: no\n  verbosity: 0\n  num-threads: 1\n"
       << "  interface: 127.0.0.1@" << dns << "\n  interface: 127.0.0.1@" << tls << "\n  interface: 127.0.0.1@" << https
       << "\n  port: " << dns << "\n  tls-port: " << tls << "\n  https-port: " << https << "\n  tls-service-key: \""
       << server.key << "\"\n  tls-service-pem: \"" << server.cert << "\"\n"
       << "  access-control: 127.0.0.0/8 allow\n  module-config: \"iterator\"\n"
       << "  rrset-roundrobin: no\n  local-zone: \".\" refuse\n"
       << kZone;
  // Answers too long for one UDP reply, to make the client fall back to TCP.
  for (int i = 0; i < 12; ++i)
    conf << "  local-data: 'big.example.test. 300 IN TXT \"" << i << std::string(200, 'x') << "\"'\n";
}

bool UnboundPeer::start() {
  // Without a directory there is no configuration to start from; with a live process there is
  // nothing to do and the result is true.
  if (dir_.empty() || process_) return process_ != nullptr;
  process_ = std::make_unique<kelvra::test::ChildProcess>(
      std::vector<std::string>{"unbound", "-d", "-c", (dir_ / "unbound.conf").string()});
  // Again on the ports it had: a parallel test could take one in between, but only by
  // chance, and then this fails instead of talking to the wrong server.
  if (!process_->wait_serving(port_, Serves::TcpAndUdp) || !process_->wait_serving(tls_port_) ||
      !process_->wait_serving(https_port_)) {
    // The output is read before stop() destroys the process that holds it.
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

// GoogleTest takes ownership of the environment, and registering in a static initialiser puts it
// before the tests run.
[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new UnboundEnvironment);

}  // namespace

// Valid only between the environment's SetUp and TearDown, so not during static initialisation.
UnboundPeer& shared_unbound_peer() { return *the_peer; }

UnboundPeer::~UnboundPeer() { stop(); }

}  // namespace kelvra::dns::test
