/*
 * Supplies the default AsyncStream waits, the in-memory stream and the loops that turn partial
 * reads and writes into complete ones. MemoryStream moves a position through bytes it does not
 * own, so those bytes must outlive it. read_exact and write_all work on any AsyncStream and stop
 * at the first error.
 */
#include "core/common/stream.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/common/timeout.hpp"

namespace kelvra {

namespace asio = boost::asio;

asio::awaitable<Result<std::size_t>> AsyncStream::read_some_within(std::span<std::uint8_t> buf,
                                                                   std::chrono::steady_clock::duration limit) {
  // An Asio coroutine starts only when awaited, so creating it here reads nothing yet.
  auto reading = read_some(buf);
  co_return co_await with_timeout(limit, std::move(reading));
}

asio::awaitable<Status> AsyncStream::wait_readable() { co_return Status{}; }

asio::awaitable<Result<std::size_t>> MemoryStream::read_some(std::span<std::uint8_t> buf) {
  auto rest = remaining();
  std::size_t n = std::min(rest.size(), buf.size());
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (n != 0) std::memcpy(buf.data(), rest.data(), n);
  position_ += n;
  // Five bytes read through a four-byte buffer give 4, then 1, then 0 for the end.
  co_return n;
}

asio::awaitable<Result<std::size_t>> MemoryStream::write_some(std::span<const std::uint8_t>) {
  co_return fail(io_error(IoErrorKind::Unsupported, "memory stream is read-only"));
}

asio::awaitable<Status> MemoryStream::flush() { co_return Status{}; }
asio::awaitable<Status> MemoryStream::shutdown() { co_return Status{}; }

Result<asio::ip::tcp::endpoint> MemoryStream::local_endpoint() const {
  return fail(io_error(IoErrorKind::NotConnected, "memory stream has no socket"));
}

asio::awaitable<Status> read_exact(AsyncStream& stream, std::span<std::uint8_t> buf) {
  // An empty buffer succeeds without touching the stream, since read_some requires room for a
  // byte. On failure, bytes already read stay in the caller's buffer, but their count is not
  // reported.
  while (!buf.empty()) {
    auto n = co_await stream.read_some(buf);
    if (!n) co_return fail(std::move(n.error()));
    if (*n == 0) co_return fail(early_eof());
    buf = buf.subspan(*n);
  }
  co_return Status{};
}

asio::awaitable<Status> write_all(AsyncStream& stream, std::span<const std::uint8_t> buf) {
  while (!buf.empty()) {
    auto n = co_await stream.write_some(buf);
    if (!n) co_return fail(std::move(n.error()));
    // Without this check, a writer that keeps taking nothing would loop forever.
    if (*n == 0) co_return fail(io_error(IoErrorKind::WriteZero, "failed to write whole buffer"));
    buf = buf.subspan(*n);
  }
  co_return Status{};
}

}  // namespace kelvra
