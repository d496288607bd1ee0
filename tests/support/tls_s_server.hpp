// `openssl s_server` as a TLS peer for tests, on a free loopback port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/tls_peer_process.hpp"
#include "tests/support/tls_test_pki.hpp"

namespace kelvra::tlstest {

struct SServerOptions {
  TestCertFiles cert;
  std::vector<std::string> extra_args;  // e.g. {"-tls1_3"}, {"-groups", "P-384"}, {"-alpn", "h2"}
};

// Starts `openssl s_server -rev` (each line sent is answered reversed); nullptr when
// openssl is not on PATH or it did not come up.
std::unique_ptr<ListeningPeer> start_s_server(const SServerOptions& options);

}  // namespace kelvra::tlstest
