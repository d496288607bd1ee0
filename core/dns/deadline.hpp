// Races an operation that yields a Result against a timer.
#pragma once

#include <chrono>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error.hpp"

namespace kelvra::dns {

// The operation's result, or `on_timeout` when `limit` passes first; the
// operation is then cancelled and has ended when this returns.
template <class T>
boost::asio::awaitable<Result<T>> within(std::chrono::steady_clock::duration limit,
                                         boost::asio::awaitable<Result<T>> operation, Error on_timeout) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  boost::system::error_code ignored;
  auto outcome =
      co_await (std::move(operation) || timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored)));
  if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  co_return fail(std::move(on_timeout));
}

}  // namespace kelvra::dns
