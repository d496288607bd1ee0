// A real recursive-server stand-in for the DNS tests: Debian's unbound on
// loopback, answering only from its own local zone "example.test." (every other
// name is refused, so nothing ever leaves the machine), over plain DNS, DNS over
// TLS and DNS over HTTPS with a certificate from the test PKI (tests/support/test_pki).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/peer_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pki.hpp"

namespace kelvra::dns::test {

class UnboundPeer {
 public:
  // The certificate names the server "dns.test" and 127.0.0.1.
  static constexpr const char* kTlsName = "dns.test";

  UnboundPeer();
  ~UnboundPeer();
  UnboundPeer(const UnboundPeer&) = delete;
  UnboundPeer& operator=(const UnboundPeer&) = delete;

  // False (with the reason in skip_reason) when unbound is missing.
  [[nodiscard]] bool running() const { return process_ != nullptr; }
  [[nodiscard]] const std::string& skip_reason() const { return skip_reason_; }

  [[nodiscard]] std::uint16_t udp_port() const { return port_; }  // also TCP
  [[nodiscard]] std::uint16_t tls_port() const { return tls_port_; }
  [[nodiscard]] std::uint16_t https_port() const { return https_port_; }
  [[nodiscard]] std::string ca_file() const { return (dir_ / "ca.pem").string(); }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

  void stop();
  bool start();  // again, on the same ports

 private:
  // unbound.conf for serving plain DNS, DNS over TLS and DNS over HTTPS on `ports`.
  void write_config(const kelvra::test::TestCertFiles& server, const std::vector<std::uint16_t>& ports);

  std::optional<kelvra::test::TempDir> temp_;  // goes after the process
  std::filesystem::path dir_;
  std::uint16_t port_ = 0, tls_port_ = 0, https_port_ = 0;
  std::unique_ptr<kelvra::test::ChildProcess> process_;
  std::string skip_reason_;
};

// The one peer of the test program, started before the first test; its test CA
// is the program's KELVRA_EXTRA_CA_FILE, so every TLS client of the program
// trusts it.
UnboundPeer& shared_unbound_peer();

}  // namespace kelvra::dns::test
