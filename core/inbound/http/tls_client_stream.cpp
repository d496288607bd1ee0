/*
 * Runs TLS over a stream whose ownership the caller hands over. connect() builds the object, sets
 * the name to verify and returns it only after the handshake succeeded. The streams share one
 * context, which holds the trust anchors and protocol list. Encrypted bytes reach the transport
 * through an adapter over lower_, while flush and shutdown go to lower_ directly.
 */
#include "core/inbound/http/tls_client_stream.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/ssl.h>

#include "platform/settings.hpp"

namespace kelvra::http {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;

std::shared_ptr<ssl::context> http_client_tls_config() {
  // The initialiser runs once, even when several threads arrive together, so a later change of the
  // setting has no effect in this process.
  static const std::shared_ptr<ssl::context> config = [] {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_default_verify_paths();
    if (auto extra = platform::setting("KELVRA_EXTRA_CA_FILE")) {
      boost::system::error_code ec;
      context->load_verify_file(*extra, ec);  // an unreadable file adds nothing
    }
    context->set_verify_mode(ssl::verify_peer);
    // Each protocol name is preceded by its length in one byte, 2 and 8 here, and the order states
    // the preference.
    static const unsigned char alpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_CTX_set_alpn_protos(context->native_handle(), alpn, sizeof alpn);
    return context;
  }();
  return config;
}

// The adapter refers to *lower_, and members are initialised in declaration order, so lower_ must
// stay declared before tls_.
TlsClientStream::TlsClientStream(StreamPtr lower)
    : context_(http_client_tls_config()), lower_(std::move(lower)), tls_(AsioStreamAdapter(*lower_), *context_) {}

asio::awaitable<Result<std::unique_ptr<TlsClientStream>>> TlsClientStream::connect(
    StreamPtr lower, std::string_view server_name) {
  std::unique_ptr<TlsClientStream> stream(new TlsClientStream(std::move(lower)));
  std::string name(server_name);
  boost::system::error_code ec;
  (void)asio::ip::make_address(name, ec);
  // SNI carries names only; verification covers names and IP addresses alike.
  if (ec) SSL_set_tlsext_host_name(stream->tls_.native_handle(), name.c_str());
  stream->tls_.set_verify_callback(ssl::host_name_verification(name));
  ec.clear();
  co_await stream->tls_.async_handshake(ssl::stream_base::client,
                                        asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  co_return stream;
}

std::string_view TlsClientStream::negotiated_protocol() const {
  const unsigned char* data = nullptr;
  unsigned int size = 0;
  // OpenSSL owns these bytes and does not null-terminate them; the returned view must not outlive
  // this stream.
  SSL_get0_alpn_selected(const_cast<TlsClientStream*>(this)->tls_.native_handle(), &data, &size);
  return data ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view{};
}

asio::awaitable<Result<std::size_t>> TlsClientStream::read_some(std::span<std::uint8_t> buf) {
  boost::system::error_code ec;
  std::size_t n = co_await tls_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated) co_return 0;
  if (ec) co_return fail(io_error_from(ec));
  co_return n;
}

asio::awaitable<Result<std::size_t>> TlsClientStream::write_some(std::span<const std::uint8_t> buf) {
  boost::system::error_code ec;
  std::size_t n = co_await tls_.async_write_some(asio::buffer(buf.data(), buf.size()),
                                                 asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  co_return n;
}

asio::awaitable<Status> TlsClientStream::shutdown() {
  // The forwarder never half-closes an origin; ending the transport is enough.
  co_return co_await lower_->shutdown();
}

}  // namespace kelvra::http
