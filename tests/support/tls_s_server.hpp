// `openssl s_server` as a TLS peer for tests, on a free loopback port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/peer_process.hpp"
#include "tests/support/test_pki.hpp"

namespace kelvra::test {

struct SServerOptions {
  TestCertFiles cert;
  std::vector<std::string> extra_args;  // e.g. {"-tls1_3"}, {"-groups", "P-384"}, {"-alpn", "h2"}
};

// A running s_server, stopped with the object.
struct SServer {
  SServer(std::unique_ptr<ChildProcess> started, std::uint16_t port) : process(std::move(started)), port_(port) {}
  std::uint16_t port() const { return port_; }
  std::unique_ptr<ChildProcess> process;

 private:
  std::uint16_t port_;
};

// Starts `openssl s_server -rev` (each line sent is answered reversed); nullptr when
// openssl is not on PATH or it did not come up.
std::unique_ptr<SServer> start_s_server(const SServerOptions& options);

}  // namespace kelvra::test
