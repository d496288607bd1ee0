#include "tests/support/tls_s_server.hpp"

namespace kelvra::test {

std::unique_ptr<SServer> start_s_server(const SServerOptions& options) {
  if (!test::have_program("openssl")) return nullptr;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto port = test::free_tcp_port();
    std::vector<std::string> argv = {"openssl", "s_server",        "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-cert",   options.cert.cert, "-key",    options.cert.key,
                                     "-rev",    "-quiet"};
    argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
    auto server = std::make_unique<SServer>(argv, port);
    if (test::wait_for_tcp_port(port, std::chrono::seconds(5), &server->process)) return server;
  }
  return nullptr;
}

}  // namespace kelvra::test
