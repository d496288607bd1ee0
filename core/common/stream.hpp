// A connected byte stream as the relays see it.
//
// `AsyncStream` is the one interface the relays read and write: a plain TCP connection,
// or a stack of protocol layers (shadowsocks, obfuscation, TLS record layers...) each of
// which is one implementation over the layer below it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/common/error.hpp"

namespace kelvra {

// The buffer size the relays use for streams with no framing of their own.
inline constexpr std::size_t kDefaultRelayBufferSize = 4096;

class AsyncStream {
 public:
  virtual ~AsyncStream() = default;

  // Reads at least one byte into `buf` (which is not empty); 0 means end of stream.
  virtual boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) = 0;
  // Writes at least one byte of `buf` (which is not empty) and returns how many were taken.
  virtual boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) = 0;
  // read_some that gives up once `limit` has passed: a TimedOut error "timed out", with
  // nothing read.
  virtual boost::asio::awaitable<Result<std::size_t>> read_some_within(std::span<std::uint8_t> buf,
                                                                       std::chrono::steady_clock::duration limit);
  // Waits until a read_some would find data, the end of the stream or an error, without
  // holding a buffer meanwhile. A layer with bytes of its own ready answers at once; the
  // default answers at once too (its read_some does the waiting).
  virtual boost::asio::awaitable<Status> wait_readable();
  // For a waiter that is not a coroutine: the TCP socket whose peeking receive completing
  // means a read_some will find data, the end or an error (asked when about to wait);
  // null when the wait is wait_readable's, which then answers at once or waits for what
  // the stream itself holds. The default answers null (its read_some does the waiting).
  virtual boost::asio::ip::tcp::socket* socket_to_watch() { return nullptr; }
  // Pushes out whatever a layer still holds back.
  virtual boost::asio::awaitable<Status> flush() = 0;
  // Ends the sending direction; reading may go on.
  virtual boost::asio::awaitable<Status> shutdown() = 0;

  // The local address of the TCP socket under the stream.
  virtual Result<boost::asio::ip::tcp::endpoint> local_endpoint() const = 0;
  // The buffer size that lets one relay read fill one unit of this stream's framing.
  virtual std::size_t relay_buffer_size() const { return kDefaultRelayBufferSize; }

  virtual boost::asio::any_io_executor get_executor() = 0;
};

using StreamPtr = std::unique_ptr<AsyncStream>;

// A read-only stream over bytes in memory, for parsing datagrams with the stream readers.
// Reads never wait; writes fail.
class MemoryStream final : public AsyncStream {
 public:
  MemoryStream(boost::asio::any_io_executor executor, std::span<const std::uint8_t> bytes)
      : executor_(std::move(executor)), bytes_(bytes) {}

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  boost::asio::awaitable<Status> flush() override;
  boost::asio::awaitable<Status> shutdown() override;
  Result<boost::asio::ip::tcp::endpoint> local_endpoint() const override;
  boost::asio::any_io_executor get_executor() override { return executor_; }

  // The bytes not read yet.
  std::span<const std::uint8_t> remaining() const { return bytes_.subspan(position_); }

 private:
  boost::asio::any_io_executor executor_;
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Reads exactly buf.size() bytes; the stream ending first gives early_eof().
boost::asio::awaitable<Status> read_exact(AsyncStream& stream, std::span<std::uint8_t> buf);
// Writes every byte of buf.
boost::asio::awaitable<Status> write_all(AsyncStream& stream, std::span<const std::uint8_t> buf);

}  // namespace kelvra
