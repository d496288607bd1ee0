/*
 * Runs openssl s_server with the caller's certificate on a port picked by start_on_free_ports,
 * then hands the process and the port to an SServer.
 */
#include "tests/support/tls_s_server.hpp"

namespace kelvra::test {

std::unique_ptr<SServer> start_s_server(const SServerOptions& options) {
  if (!test::have_program("openssl")) return nullptr;
  auto started = start_on_free_ports([&](const std::vector<std::uint16_t>& ports) {
    std::vector<std::string> argv = {"openssl", "s_server",        "-accept", "127.0.0.1:" + std::to_string(ports[0]),
                                     "-cert",   options.cert.cert, "-key",    options.cert.key,
                                     "-rev",    "-quiet"};
    argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
    return argv;
  });
  if (!started) return nullptr;
  // make_unique takes references, so the process is moved out only after started->port() has been
  // read.
  return std::make_unique<SServer>(std::move(started->process), started->port());
}

}  // namespace kelvra::test
