// TLS over a TCP socket with Asio's SSL stream, on the shared client settings: for
// clients that speak a protocol through asio::ssl (DNS over TLS/HTTPS, HTTPS origins,
// account reports).
#pragma once

#include <memory>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "core/common/error.hpp"
#include "core/tls/client_config.hpp"
#include "core/tls/server_name.hpp"

namespace kelvra::tls {

using TcpTlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// An asio::ssl::context that shares the process-wide settings of `use`.
Result<boost::asio::ssl::context> asio_client_context(TlsClientUse use);

// Runs the client handshake over `socket` for `name` with the ALPN list. The context
// must outlive the stream. Failure: TlsErrorKind::Handshake with the library's reason
// (a certificate failure names the verification result).
boost::asio::awaitable<Result<std::unique_ptr<TcpTlsStream>>> tls_connect(boost::asio::ip::tcp::socket socket,
                                                                          boost::asio::ssl::context& context,
                                                                          const ServerName& name,
                                                                          std::span<const std::string> alpn);

}  // namespace kelvra::tls
