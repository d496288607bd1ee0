// A byte stream over a connected TCP socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/common/error.hpp"
#include "core/common/stream.hpp"

namespace kelvra::net {

// A stream over a connected TCP socket. Reads and writes first try the socket without
// waiting and only go through the I/O context when it is not ready (and after a run of
// operations that completed at once, so other work on the thread gets its turn): a
// completion posted by the context may resume the caller on another worker thread.
class TcpStream final : public AsyncStream {
 public:
  explicit TcpStream(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> write_some(std::span<const std::uint8_t> buf) override;
  boost::asio::awaitable<Result<std::size_t>> read_some_within(std::span<std::uint8_t> buf,
                                                               std::chrono::steady_clock::duration limit) override;
  boost::asio::awaitable<Status> wait_readable() override;
  boost::asio::ip::tcp::socket* socket_to_watch() override;
  boost::asio::awaitable<Status> flush() override;
  // A socket that is no longer connected counts as shut down.
  boost::asio::awaitable<Status> shutdown() override;
  Result<boost::asio::ip::tcp::endpoint> local_endpoint() const override;
  boost::asio::any_io_executor get_executor() override { return socket_.get_executor(); }

  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  // True while operations may still complete at once; counts them.
  bool may_skip_context();
  // One read without waiting: its outcome, or nothing when no data is there yet.
  std::optional<Result<std::size_t>> read_now(std::span<std::uint8_t> buf);

  boost::asio::ip::tcp::socket socket_;
  unsigned immediate_run_ = 0;     // operations in a row that completed at once
  bool filled_last_read_ = false;  // more is likely waiting: wait_readable skips its check
};

}  // namespace kelvra::net
