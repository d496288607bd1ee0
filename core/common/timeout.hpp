// The time limit on an awaitable operation, the engine's one way of setting a deadline on
// an operation:
//
//   auto reply = co_await with_timeout(limit, exchange(query), "dns query timed out");
//
// (the socket-level deadline of a stream's own reads and writes is net::SocketDeadline).
#pragma once

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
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
using timed_result_t =
    std::conditional_t<is_result<T>::value, T, std::conditional_t<std::is_void_v<T>, Status, Result<T>>>;

template <class T>
using limited_value_t = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// `op` with a value that can be made empty, as a spawned operation's result must be.
template <class T>
boost::asio::awaitable<std::optional<limited_value_t<T>>> optional_outcome(boost::asio::awaitable<T> op) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(op);
    co_return std::monostate{};
  } else {
    auto value = co_await std::move(op);
    co_return std::optional<T>(std::move(value));
  }
}
// Runs `op` for at most `limit`: its value (std::monostate for void), or nothing when the
// limit passed first and `op` was cancelled. An exception of `op` is rethrown. When the
// caller itself is cancelled, `op` is cancelled too and its own outcome is returned.
// The timer's end never throws: a per-call exception would cost every connection.
template <class T>
boost::asio::awaitable<std::optional<limited_value_t<T>>> within_limit(std::chrono::steady_clock::duration limit,
                                                                       boost::asio::awaitable<T> op) {
  namespace asio = boost::asio;
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor, limit);
  auto running = asio::co_spawn(this_executor, optional_outcome(std::move(op)), asio::deferred);
  auto expiry = timer.async_wait(asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(running), std::move(expiry));
  auto first = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto outcome = co_await std::move(first);
  const std::array<std::size_t, 2>& order = std::get<0>(outcome);
  const std::exception_ptr& failure = std::get<1>(outcome);
  const boost::system::error_code& timer_error = std::get<std::tuple_size_v<decltype(outcome)> - 1>(outcome);
  if (order[0] == 1 && !timer_error) co_return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  co_return std::move(std::get<2>(outcome));
}

}  // namespace detail

inline Error timed_out_error(std::string text = "timed out") {
  return io_error(IoErrorKind::TimedOut, std::move(text));
}

// Runs `op` for at most `limit`. When the limit passes first, `op` is cancelled and the
// result is a TimedOut error with `text`. An operation that already yields a Result keeps
// its own result type: with_timeout(d, awaitable<Result<T>>) -> awaitable<Result<T>>.
template <class T>
boost::asio::awaitable<detail::timed_result_t<T>> with_timeout(std::chrono::steady_clock::duration limit,
                                                               boost::asio::awaitable<T> op,
                                                               std::string text = "timed out") {
  auto limited = detail::within_limit(limit, std::move(op));
  auto outcome = co_await std::move(limited);
  if (!outcome) co_return fail(timed_out_error(std::move(text)));
  if constexpr (std::is_void_v<T>) {
    co_return Status{};
  } else {
    co_return std::move(*outcome);
  }
}

}  // namespace kelvra
