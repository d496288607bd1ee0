// The engine's direct path for account requests: host names are looked up with the
// engine's resolvers (never through the virtual adapter's DNS), and sockets leave
// through the physical interface the options pin them to (loopback is never pinned).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/account/https_client.hpp"
#include "core/net/dns_context.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra::account {

struct DirectPath {
  std::shared_ptr<const net::DnsContext> dns;
  net::ConnectOpts options;
};

// Gives the direct path of the current engine context, or nothing before one is built.
// The account link is made before the context, so it asks at each connection.
using DirectPathSource = std::function<std::optional<DirectPath>()>;

TcpConnector engine_direct_connector(DirectPathSource source);

}  // namespace kelvra::account
