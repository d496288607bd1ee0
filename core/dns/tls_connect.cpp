#include "core/dns/tls_connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "core/dns/dns_error.hpp"

namespace kelvra::dns {

namespace asio = boost::asio;

asio::awaitable<Result<std::unique_ptr<TlsStream>>> tls_connect(const TransportSetup& setup,
                                                                asio::ip::tcp::endpoint server,
                                                                const std::string& tls_name,
                                                                std::string_view alpn) {
  if (!setup.tls)
    co_return fail(dns_error(DnsErrorKind::Transport,
                             setup.tls_failure.empty() ? "no tls client configuration" : setup.tls_failure));
  auto socket = co_await setup.sockets->connect_tcp(server, setup.connect_timeout);
  if (!socket) co_return fail(std::move(socket.error()).wrap(DnsErrorKind::Transport, "dns transport error: "));
  auto stream = std::make_unique<TlsStream>(std::move(*socket), *setup.tls);
  SSL* ssl = stream->native_handle();
  boost::system::error_code ec;
  asio::ip::make_address(tls_name, ec);
  bool name_is_ip = !ec;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (name_is_ip) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, tls_name.c_str()) != 1)
      co_return fail(dns_error(DnsErrorKind::Transport, "bad tls server name"));
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, tls_name.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, tls_name.c_str()) != 1)
      co_return fail(dns_error(DnsErrorKind::Transport, "bad tls server name"));
  }
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  if (!alpn.empty() &&
      SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(alpn.data()),
                          static_cast<unsigned>(alpn.size())) != 0)
    co_return fail(dns_error(DnsErrorKind::Transport, "alpn set-up failed"));
  auto [hec] = co_await stream->async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (hec) co_return fail(dns_error(DnsErrorKind::Transport, "tls handshake: " + hec.message()));
  co_return std::move(stream);
}

}  // namespace kelvra::dns
