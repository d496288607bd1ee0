// Runs coroutines to completion in tests: the one runner of the test binaries.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace kelvra::test {

// Thrown when a task did not end within its limit.
struct TaskTimedOut : std::runtime_error {
  TaskTimedOut() : std::runtime_error("task did not finish in time") {}
};

// What helper tasks still on the context do once the task under test has ended.
enum class Helpers { RunOn, Stop };

// Runs `task` on `context` (restarted first, so a context an earlier call stopped runs
// again) until it ends, and gives its value or rethrows its exception. Other tasks on
// the context (servers, peers) run beside it; with Helpers::Stop the context stops as
// soon as `task` ends, else the call also waits for them (within the limit). Throws
// TaskTimedOut when `task` has not ended once `limit` has passed.
template <class T>
T run_on(boost::asio::io_context& context, boost::asio::awaitable<T> task,
         std::chrono::steady_clock::duration limit = std::chrono::seconds(30), Helpers helpers = Helpers::RunOn) {
  context.restart();
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  auto ended = [&] {
    if (helpers == Helpers::Stop) context.stop();
  };
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(context, std::move(task), [&](std::exception_ptr e) {
      error = e;
      if (!e) value.emplace();
      ended();
    });
  } else {
    boost::asio::co_spawn(context, std::move(task), [&](std::exception_ptr e, T v) {
      error = e;
      if (!e) value.emplace(std::move(v));
      ended();
    });
  }
  context.run_for(limit);
  if (error) std::rethrow_exception(error);
  if (!value) throw TaskTimedOut();
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Runs `task` alone on a private single-threaded I/O context.
template <class T>
T run_sync(boost::asio::awaitable<T> task, std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  boost::asio::io_context context;
  return run_on(context, std::move(task), limit);
}

}  // namespace kelvra::test
