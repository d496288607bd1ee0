// A verified TLS connection to a name server.
#pragma once

#include <memory>
#include <span>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "core/dns/transport.hpp"

namespace kelvra::dns {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// Connects through the socket provider and runs the verified handshake: the
// server name is sent (unless it is an IP address) and the certificate must
// chain to a trusted root and name `tls_name`.
boost::asio::awaitable<Result<std::unique_ptr<TlsStream>>> tls_connect(const TransportSetup& setup,
                                                                       boost::asio::ip::tcp::endpoint server,
                                                                       const std::string& tls_name,
                                                                       std::span<const std::string> alpn);

}  // namespace kelvra::dns
