// A verified TLS connection to a name server.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "core/dns/transport.hpp"

namespace kelvra::dns {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// Connects, sends the server name (SNI, unless it is an IP address) and checks
// the certificate chain and that the certificate names `tls_name`.
// `alpn` is the protocol list in wire form, or empty.
boost::asio::awaitable<Result<std::unique_ptr<TlsStream>>> tls_connect(
    const TransportSetup& setup, boost::asio::ip::tcp::endpoint server, const std::string& tls_name,
    std::string_view alpn);

}  // namespace kelvra::dns
