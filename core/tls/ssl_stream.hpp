// TLS application data over a transport stream, through an SslClientSession.
#pragma once

#include "core/common/layered_stream.hpp"
#include "core/tls/ssl_session.hpp"

namespace kelvra::tls {

class SslStream final : public LayeredStream<> {
 public:
  SslStream(StreamPtr transport, SslClientSession session);

  // 0 when the peer closed the session or the transport ended.
  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  // Takes up to 16384 bytes as one record and sends it before returning.
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  // Sends every record the session still holds, then flushes the transport.
  boost::asio::awaitable<Status> flush() override;
  // Sends close_notify (once per stream), then ends the transport's sending direction.
  boost::asio::awaitable<Status> shutdown() override;

  std::string alpn() const { return session_.alpn(); }

 private:
  // Sends what the session holds; only one sender at a time, the others leave it to it.
  boost::asio::awaitable<Status> send_output();

  SslClientSession session_;
  std::vector<std::uint8_t> input_;
  bool sending_ = false;
  bool transport_ended_ = false;
};

}  // namespace kelvra::tls
