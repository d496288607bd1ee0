/*
 * Forwards reads and writes to the wrapped stream and counts the bytes each successful call
 * reports, not the size asked for; a failed call adds nothing.
 */
#include "core/proxy/auto_proxy_stream.hpp"

namespace kelvra::proxy {

boost::asio::awaitable<Result<std::size_t>> CountedStream::read_some(std::span<std::uint8_t> buf) {
  auto n = co_await inner_->read_some(buf);
  if (n) counter_->add_downloaded(*n);
  co_return n;
}

boost::asio::awaitable<Result<std::size_t>> CountedStream::write_some(std::span<const std::uint8_t> buf) {
  auto n = co_await inner_->write_some(buf);
  if (n) counter_->add_uploaded(*n);
  co_return n;
}

}  // namespace kelvra::proxy
