/*
 * Reads the client through a small buffer whose unread part runs from start_ up to end_, so
 * several short reads can share one read of the connection, while writes pass straight through.
 */
#include "core/inbound/socks/handshake_stream.hpp"

#include <algorithm>

namespace kelvra::socks {

namespace asio = boost::asio;

asio::awaitable<Result<std::size_t>> HandshakeStream::read_some(std::span<std::uint8_t> buf) {
  if (start_ == end_ && buf.size() >= kCapacity) co_return co_await inner_.read_some(buf);
  if (start_ == end_) {
    // Needed on the first refill and again after finish_handshake has released the buffer.
    if (buffer_.size() != kCapacity) buffer_.resize(kCapacity);
    auto n = co_await inner_.read_some(buffer_);
    if (!n) co_return fail(std::move(n.error()));
    start_ = 0;
    end_ = *n;
    if (*n == 0) co_return 0;
  }
  const std::size_t n = std::min(buf.size(), end_ - start_);
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), n, buf.begin());
  start_ += n;
  co_return n;
}

asio::awaitable<Result<std::size_t>> HandshakeStream::write_some(std::span<const std::uint8_t> buf) {
  co_return co_await inner_.write_some(buf);
}

asio::awaitable<Status> HandshakeStream::wait_readable() {
  if (start_ != end_) co_return Status{};
  co_return co_await inner_.wait_readable();
}

asio::ip::tcp::socket* HandshakeStream::socket_to_watch() {
  // The socket does not signal bytes already taken from it, so it is offered only while nothing is
  // buffered.
  return start_ != end_ ? nullptr : inner_.socket_to_watch();
}

bool HandshakeStream::finish_handshake() {
  if (start_ != end_) return true;
  // Assigning {} would keep the capacity: the buffer must go.
  std::vector<std::uint8_t>().swap(buffer_);
  start_ = end_ = 0;
  return false;
}

}  // namespace kelvra::socks
