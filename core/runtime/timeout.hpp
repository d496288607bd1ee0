// Time limits on awaitable operations.
#pragma once

#include <chrono>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error.hpp"

namespace kelvra {

namespace detail {
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<std::expected<T, Error>> : std::true_type {};

template <class T>
using timed_result_t = std::conditional_t<is_result<T>::value, T,
                                          std::conditional_t<std::is_void_v<T>, Status, Result<T>>>;
}  // namespace detail

inline Error timed_out_error(std::string text = "timed out") {
  return io_error(IoErrorKind::TimedOut, std::move(text));
}

// Runs `op` for at most `limit`. When the limit passes first, `op` is cancelled and the
// result is a TimedOut error with `text`. An operation that already yields a Result keeps
// its own result type: with_timeout(d, awaitable<Result<T>>) -> awaitable<Result<T>>.
template <class T>
boost::asio::awaitable<detail::timed_result_t<T>> with_timeout(
    std::chrono::steady_clock::duration limit, boost::asio::awaitable<T> op,
    std::string text = "timed out") {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto this_executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(this_executor, limit);
  // The combined operation is built outside the co_await expression: temporaries that
  // live across a suspension are not reliably destroyed once by g++ 12.
  auto expiry = timer.async_wait(boost::asio::use_awaitable);
  auto either = std::move(op) || std::move(expiry);
  auto outcome = co_await std::move(either);
  if (outcome.index() == 1) co_return fail(timed_out_error(std::move(text)));
  if constexpr (std::is_void_v<T>) {
    co_return Status{};
  } else {
    co_return std::get<0>(std::move(outcome));
  }
}

}  // namespace kelvra
