#include "tests/support/tls_s_server.hpp"

namespace kelvra::tlstest {

std::unique_ptr<ListeningPeer> start_s_server(const SServerOptions& options) {
  if (!program_on_path("openssl")) return nullptr;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto port = free_loopback_port();
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-cert", options.cert.cert, "-key", options.cert.key, "-rev", "-quiet"};
    argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
    auto server = std::make_unique<ListeningPeer>(argv, port);
    if (server->ready()) return server;
  }
  return nullptr;
}

}  // namespace kelvra::tlstest
