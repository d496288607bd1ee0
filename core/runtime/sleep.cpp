/*
 * Both functions suspend the calling coroutine on a steady timer of its own executor. The timer
 * lives in the coroutine frame, so it lasts until the wait ends.
 */
#include "core/runtime/sleep.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvra::runtime {

namespace asio = boost::asio;

asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point when) {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor, when);
  // With redirect_error a cancelled wait sets this code instead of throwing from the co_await.
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration period) {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor, period);
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace kelvra::runtime
