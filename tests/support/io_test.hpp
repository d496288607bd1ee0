// Runs a test coroutine together with helper tasks (servers, peers) on one
// private I/O context, and stops everything when the test coroutine ends.
#pragma once

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

// Fatal checks inside test coroutines (gtest's ASSERT_* return from a function).
#define CO_ASSERT(cond)                                       \
  if (!(cond)) {                                              \
    ADD_FAILURE() << std::string("assertion failed: " #cond);            \
    co_return;                                                \
  }
#define CO_ASSERT_OK(result)                                                          \
  if (!(result)) {                                                                    \
    ADD_FAILURE() << std::string("failed: " #result ": ") << (result).error().text();         \
    co_return;                                                                        \
  }

namespace kelvra::test {

inline void run_io_test(boost::asio::io_context& context, boost::asio::awaitable<void> body,
                        std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
  context.restart();  // a context stopped by an earlier call runs again
  std::exception_ptr error;
  bool done = false;
  boost::asio::co_spawn(context, std::move(body), [&](std::exception_ptr e) {
    error = e;
    done = true;
    context.stop();
  });
  context.run_for(limit);
  if (error) std::rethrow_exception(error);
  if (!done) throw std::runtime_error("test coroutine did not finish in time");
}

}  // namespace kelvra::test
