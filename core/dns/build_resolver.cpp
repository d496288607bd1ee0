/*
 * Turns name server texts and options into a DnsClient. Texts that do not parse are skipped, so
 * the client may get fewer servers than there were texts, or none. A TLS context is made only if
 * some parsed server uses a protocol other than UDP.
 */
#include "core/dns/build_resolver.hpp"

#include "core/dns/tls_client_context.hpp"

namespace kelvra::dns {

std::shared_ptr<DnsClient> build_resolver(const std::vector<std::string>& texts,
                                          std::shared_ptr<SocketProvider> sockets, DnsClientOptions options) {
  std::vector<NameServer> servers;
  bool needs_tls = false;
  for (const auto& text : texts) {
    if (auto server = parse_name_server(text)) {
      needs_tls = needs_tls || server->protocol != Protocol::Udp;
      servers.push_back(std::move(*server));
    }
  }
  TransportSetup setup{std::move(sockets), nullptr, options.timeout};
  if (needs_tls) {
    auto tls = make_dns_tls_context();
    // A failed context does not stop the build: the client is still returned, with the error text
    // passed along in its setup.
    if (tls) setup.tls = std::move(*tls);
    else setup.tls_failure = tls.error().text();
  }
  return std::make_shared<DnsClient>(std::move(servers), options, std::move(setup));
}

std::shared_ptr<DnsClient> build_resolver(const std::vector<std::string>& texts, const net::ConnectOpts& options) {
  return build_resolver(texts, pinned_socket_provider(options));
}

}  // namespace kelvra::dns
