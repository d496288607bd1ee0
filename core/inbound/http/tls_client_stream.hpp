// TLS client over any AsyncStream, as the HTTP forwarder speaks it to https origins.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "core/common/asio_adapter.hpp"
#include "core/common/stream.hpp"

namespace kelvra::http {

// The forwarder's TLS client configuration, built once per process: the system's trust
// store (honouring SSL_CERT_FILE / SSL_CERT_DIR) plus the anchors of KELVRA_EXTRA_CA_FILE;
// peer verification always on; ALPN "h2", then "http/1.1".
std::shared_ptr<boost::asio::ssl::context> http_client_tls_config();

class TlsClientStream final : public AsyncStream {
 public:
  // Runs the handshake with `server_name` as SNI (names only) and verified host name
  // (names and IP addresses).
  static boost::asio::awaitable<Result<std::unique_ptr<TlsClientStream>>> connect(
      StreamPtr lower, std::string_view server_name);

  // The application protocol the server chose ("h2", "http/1.1"), empty when none.
  std::string_view negotiated_protocol() const;

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> write_some(
      std::span<const std::uint8_t> buf) override;
  boost::asio::awaitable<Status> flush() override { return lower_->flush(); }
  boost::asio::awaitable<Status> shutdown() override;
  Result<boost::asio::ip::tcp::endpoint> local_endpoint() const override {
    return lower_->local_endpoint();
  }
  boost::asio::any_io_executor get_executor() override { return lower_->get_executor(); }

 private:
  explicit TlsClientStream(StreamPtr lower);

  std::shared_ptr<boost::asio::ssl::context> context_;
  StreamPtr lower_;
  boost::asio::ssl::stream<AsioStreamAdapter> tls_;
};

}  // namespace kelvra::http
