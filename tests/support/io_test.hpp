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

#include "tests/support/async.hpp"

// Fatal checks inside test coroutines (gtest's ASSERT_* return from a function).
#define CO_ASSERT(cond)                                       \
  if (!(cond)) {                                              \
    ADD_FAILURE() << std::string("assertion failed: " #cond); \
    co_return;                                                \
  }
#define CO_ASSERT_OK(result)                                                          \
  if (!(result)) {                                                                    \
    ADD_FAILURE() << std::string("failed: " #result ": ") << (result).error().text(); \
    co_return;                                                                        \
  }

namespace kelvra::test {

// Runs the test coroutine `body` with the helper tasks already on `context`; the helpers
// stop when `body` ends.
inline void run_io_test(boost::asio::io_context& context, boost::asio::awaitable<void> body,
                        std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
  run_on(context, std::move(body), limit, Helpers::Stop);
}

}  // namespace kelvra::test
