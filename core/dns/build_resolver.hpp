// Builds the engine's DNS clients from name-server texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/dns/dns_client.hpp"

namespace kelvra::dns {

// Never fails: texts that name no usable server are left out, and a set without
// any gives a client that fails every look-up with "no name servers". A TLS
// set-up failure (a broken certificate setting) leaves the TLS and HTTPS
// servers unusable, each exchange failing with that set-up's error text.
std::shared_ptr<DnsClient> build_resolver(const std::vector<std::string>& texts,
                                          std::shared_ptr<SocketProvider> sockets = plain_socket_provider(),
                                          DnsClientOptions options = {});

// The engine's form: sockets made with the context's connect options.
std::shared_ptr<DnsClient> build_resolver(const std::vector<std::string>& texts, const net::ConnectOpts& options);

}  // namespace kelvra::dns
