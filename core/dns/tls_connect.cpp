/*
 * Opens a TLS stream to a name server in two stages, a TCP connect through the setup's provider
 * and then the handshake on that socket. Every failure returned here is given the Transport kind.
 */
#include "core/dns/tls_connect.hpp"

#include "core/dns/dns_error.hpp"
#include "core/tls/asio_tls.hpp"

namespace kelvra::dns {

namespace asio = boost::asio;

// The parameters held by reference or span are read after the coroutine has suspended, so the
// caller must keep them alive until it finishes.
asio::awaitable<Result<std::unique_ptr<TlsStream>>> tls_connect(const TransportSetup& setup,
                                                                asio::ip::tcp::endpoint server,
                                                                const std::string& tls_name,
                                                                std::span<const std::string> alpn) {
  if (!setup.tls)
    co_return fail(dns_error(DnsErrorKind::Transport,
                             setup.tls_failure.empty() ? "no tls client configuration" : setup.tls_failure));
  // The name is parsed before connecting, so a bad one fails without any network traffic.
  auto name = tls::parse_server_name(tls_name);
  if (!name) co_return fail(dns_error(DnsErrorKind::Transport, "bad tls server name " + tls_name));
  auto socket = co_await setup.sockets->connect_tcp(server, setup.connect_timeout);
  if (!socket) co_return fail(std::move(socket.error()).wrap(DnsErrorKind::Transport, "dns transport error: "));
  auto stream = co_await tls::tls_connect(std::move(*socket), *setup.tls, *name, alpn);
  if (!stream) co_return fail(std::move(stream.error()).wrap(DnsErrorKind::Transport, "dns transport error: "));
  co_return std::move(*stream);
}

}  // namespace kelvra::dns
