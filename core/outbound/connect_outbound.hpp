// Opening a stream to a destination through an outbound server.
//
// The result is the `OutboundStream` the relays use: a stack of protocol layers
// over the TCP connection to the server (SOCKS5; shadowsocks, optionally over
// HTTP obfuscation or shadow-tls; AnyTLS). Every failure is an I/O error of the
// kind Other with the connector's text; dropping the call closes whatever it opened.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"
#include "core/net/dns_context.hpp"
#include "core/net/socket_options.hpp"
#include "core/outbound/outbound_settings.hpp"

namespace kelvra::outbound {

using OutboundStream = StreamPtr;

// Time limits of the connect. The defaults are the system's; tests shorten them.
struct ConnectLimits {
  std::chrono::milliseconds socks5{5000};  // the whole SOCKS5 exchange
  std::chrono::milliseconds tcp{5000};     // name resolution and TCP connect (shadowsocks without
                                           // a time-out of its own, AnyTLS)
};

// What a connect needs of the engine context; the caller keeps it alive.
struct OutboundEnv {
  const net::DnsContext& dns;
  const net::ConnectOpts& connect_opts;
  ConnectLimits limits{};
};

boost::asio::awaitable<Result<OutboundStream>> connect_outbound(OutboundEnv env, const OutboundSettings& settings,
                                                                const Address& destination);

}  // namespace kelvra::outbound
