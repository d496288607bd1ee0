// Runs coroutines to completion in tests.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace kelvra::testing {

// Runs `task` on a private single-threaded I/O context until it ends (or `limit`
// passes, which throws) and returns its value.
template <class T>
T run_sync(boost::asio::awaitable<T> task,
           std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  boost::asio::io_context context;
  std::exception_ptr error;
  std::optional<T> value;
  boost::asio::co_spawn(context, std::move(task), [&](std::exception_ptr e, T v) {
    error = e;
    if (!e) value.emplace(std::move(v));
  });
  context.run_for(limit);
  if (error) std::rethrow_exception(error);
  if (!value) throw std::runtime_error("task did not finish in time");
  return std::move(*value);
}

inline void run_sync(boost::asio::awaitable<void> task,
                     std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  boost::asio::io_context context;
  std::exception_ptr error;
  bool done = false;
  boost::asio::co_spawn(context, std::move(task), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  context.run_for(limit);
  if (error) std::rethrow_exception(error);
  if (!done) throw std::runtime_error("task did not finish in time");
}

}  // namespace kelvra::testing
