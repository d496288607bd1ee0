#include "core/net/tcp_stream.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/timeout.hpp"
#include "core/net/socket_deadline.hpp"

namespace kelvra::net {

namespace asio = boost::asio;

namespace {

// Operations in a row a stream completes without the I/O context.
constexpr unsigned kImmediateRunLimit = 32;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

boost::system::error_code last_system_error() { return {errno, asio::error::get_system_category()}; }

// What a read through the I/O context gives: bytes, 0 at the end of the stream, or an error.
Result<std::size_t> read_outcome(const boost::system::error_code& ec, std::size_t n) {
  if (ec == asio::error::eof) return 0;
  if (ec) return fail(io_error_from(ec));
  return n;
}

}  // namespace

bool TcpStream::may_skip_context() {
  if (++immediate_run_ <= kImmediateRunLimit) return true;
  immediate_run_ = 0;
  return false;
}

std::optional<Result<std::size_t>> TcpStream::read_now(std::span<std::uint8_t> buf) {
  ssize_t n;
  do {
    n = ::recv(socket_.native_handle(), buf.data(), buf.size(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    filled_last_read_ = static_cast<std::size_t>(n) == buf.size();
    return static_cast<std::size_t>(n);
  }
  if (!would_block(errno)) return fail(io_error_from(last_system_error()));
  immediate_run_ = 0;
  filled_last_read_ = false;
  return std::nullopt;
}

asio::awaitable<Result<std::size_t>> TcpStream::read_some(std::span<std::uint8_t> buf) {
  if (may_skip_context())
    if (auto now = read_now(buf)) co_return std::move(*now);
  filled_last_read_ = false;
  boost::system::error_code ec;
  std::size_t n = co_await socket_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                                   asio::redirect_error(asio::use_awaitable, ec));
  co_return read_outcome(ec, n);
}

asio::awaitable<Result<std::size_t>> TcpStream::read_some_within(std::span<std::uint8_t> buf,
                                                                 std::chrono::steady_clock::duration limit) {
  // No read without the context first: the receive below tries the socket at once too.
  filled_last_read_ = false;
  immediate_run_ = 0;
  SocketDeadline deadline(socket_, limit);
  boost::system::error_code ec;
  std::size_t n = co_await socket_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::operation_aborted && deadline.passed()) co_return fail(timed_out_error());
  co_return read_outcome(ec, n);
}

asio::awaitable<Result<std::size_t>> TcpStream::write_some(std::span<const std::uint8_t> buf) {
  if (may_skip_context()) {
    ssize_t n;
    do {
      n = ::send(socket_.native_handle(), buf.data(), buf.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) co_return static_cast<std::size_t>(n);
    if (!would_block(errno)) co_return fail(io_error_from(last_system_error()));
    immediate_run_ = 0;
  }
  boost::system::error_code ec;
  std::size_t n = co_await socket_.async_write_some(asio::buffer(buf.data(), buf.size()),
                                                    asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  co_return n;
}

asio::awaitable<Status> TcpStream::wait_readable() {
  if (std::exchange(filled_last_read_, false)) co_return Status{};
  immediate_run_ = 0;
  // A peeking receive rather than a readiness wait: readiness can be stale (bytes the
  // socket reported were taken since by a read made without the context), and a wait
  // woken by it would send the caller to read, holding its buffer, with nothing there.
  // The receive only completes once a byte (or the end, or an error) is really there.
  std::uint8_t probe = 0;
  boost::system::error_code ec;
  co_await socket_.async_receive(asio::buffer(&probe, 1), asio::socket_base::message_peek,
                                 asio::redirect_error(asio::use_awaitable, ec));
  if (ec && ec != asio::error::eof) co_return fail(io_error_from(ec));
  co_return Status{};
}

asio::ip::tcp::socket* TcpStream::socket_to_watch() {
  if (filled_last_read_) return nullptr;  // wait_readable answers at once
  immediate_run_ = 0;
  return &socket_;
}

asio::awaitable<Status> TcpStream::flush() { co_return Status{}; }

asio::awaitable<Status> TcpStream::shutdown() {
  boost::system::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec && ec != asio::error::not_connected) co_return fail(io_error_from(ec));
  co_return Status{};
}

Result<asio::ip::tcp::endpoint> TcpStream::local_endpoint() const {
  boost::system::error_code ec;
  auto endpoint = socket_.local_endpoint(ec);
  if (ec) return fail(io_error_from(ec));
  return endpoint;
}

}  // namespace kelvra::net
