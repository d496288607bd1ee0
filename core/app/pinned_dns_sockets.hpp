// The sockets of the engine's DNS clients: they leave through the outbound interface like every
// other outbound socket, except towards loopback name servers, which a pinned socket cannot
// reach.
#pragma once

#include <memory>

#include "core/dns/socket_provider.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra {

std::shared_ptr<dns::DnsSocketProvider> pinned_dns_sockets(ConnectOpts options);

}  // namespace kelvra
