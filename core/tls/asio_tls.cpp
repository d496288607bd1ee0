/*
 * Wraps the process-wide client settings in an Asio context and runs client handshakes with them.
 * The expected server name is set on the SSL object before the handshake starts, so a certificate
 * for another name makes the handshake itself fail.
 */
#include "core/tls/asio_tls.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/tls/openssl_ptr.hpp"
#include "core/tls/tls_error.hpp"

namespace kelvra::tls {

namespace asio = boost::asio;

Result<asio::ssl::context> asio_client_context(TlsClientUse use) {
  auto shared = shared_client_context(use);
  if (!shared) return fail(shared.error());
  SSL_CTX_up_ref(*shared);  // asio's context releases one reference when it goes
  return asio::ssl::context(*shared);
}

asio::awaitable<Result<std::unique_ptr<TcpTlsStream>>> tls_connect(asio::ip::tcp::socket socket,
                                                                   asio::ssl::context& context, const ServerName& name,
                                                                   std::span<const std::string> alpn) {
  // The stream owns the socket from here on, so a failure return closes it.
  auto stream = std::make_unique<TcpTlsStream>(std::move(socket), context);
  if (auto s = configure_client_ssl(stream->native_handle(), name, alpn); !s) co_return fail(std::move(s.error()));
  boost::system::error_code ec;
  co_await stream->async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    std::string detail = ec.message();
    // ec reports a rejected certificate only in general terms; the exact reason, such as an
    // expired certificate, is kept in the SSL object.
    long verify = SSL_get_verify_result(stream->native_handle());
    if (verify != X509_V_OK) detail += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    co_return fail(tls_error(TlsErrorKind::Handshake, detail));
  }
  co_return stream;
}

}  // namespace kelvra::tls
