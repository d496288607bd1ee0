// A client connection read through one buffer while its handshake is parsed.
//
// A handshake message has several fields, each read on its own; through this stream a
// message the client sent in one piece costs one socket read. When the client sent more
// than the handshake, the relay reads the client through this stream, which hands out the
// buffered rest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/common/layered_stream.hpp"

namespace kelvra::socks {

class HandshakeStream final : public LayeredStream<AsyncStream&> {
 public:
  static constexpr std::size_t kCapacity = 512;

  // `inner` must outlive this stream.
  explicit HandshakeStream(AsyncStream& inner) : LayeredStream(inner) {}

  // Serves buffered bytes first. When none are left, a read of at least kCapacity bytes
  // goes straight to `inner`; a smaller one refills the buffer with one read of `inner`.
  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  // Ready at once while bytes are buffered, else when `inner` is.
  boost::asio::awaitable<Status> wait_readable() override;
  boost::asio::ip::tcp::socket* socket_to_watch() override;

  // Bytes received and not read yet.
  std::span<const std::uint8_t> buffered() const {
    return std::span<const std::uint8_t>(buffer_).subspan(start_, end_ - start_);
  }

  // Ends the handshake. True when bytes past it are buffered: the client must then be
  // read through this stream. Otherwise the buffer is released and false returned.
  bool finish_handshake();

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kelvra::socks
