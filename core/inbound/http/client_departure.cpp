/*
 * Waits for the client's socket to become readable, then peeks one byte to tell an end of stream
 * from data, so the byte stays there for whoever reads the next request.
 */
#include "core/inbound/http/client_departure.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvra::http {

namespace asio = boost::asio;

boost::asio::awaitable<bool> until_client_leaves(asio::ip::tcp::socket& client) {
  for (;;) {
    boost::system::error_code ec;
    co_await client.async_wait(asio::ip::tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return false;
    if (ec) co_return true;
    std::uint8_t byte = 0;
    const ssize_t n = ::recv(client.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) co_return true;
    // Nothing was there to read after all, or a signal interrupted the call, so neither case says
    // anything about the client.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n < 0) co_return true;
    break;
  }
  const auto this_executor = co_await asio::this_coro::executor;
  // Waiting for readability again would return at once, because the peeked byte is still unread,
  // and the loop would spin.
  asio::steady_timer cancelled_only(this_executor, asio::steady_timer::time_point::max());
  boost::system::error_code ec;
  co_await cancelled_only.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return false;
}

}  // namespace kelvra::http
