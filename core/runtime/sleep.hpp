// Waiting a while inside a coroutine.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

namespace kelvra::runtime {

// Waits on the caller's executor for `period`, or until `when`. Nothing fails: a cancelled
// wait ends early, and the caller goes on as after a full one.
boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration period);
boost::asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point when);

}  // namespace kelvra::runtime
