// A periodic tick for tasks such as the flow report.
//
// The first tick comes at once; tick k is due at start + k * period. A task that
// stalled past several deadlines gets the missed ticks at once, one per call, until
// it has caught up. The clock (and how its timer waits) is a template parameter so
// tests can drive time by hand.
#pragma once

#include <chrono>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/wait_traits.hpp>

#include "core/common/error.hpp"

namespace kelvra::runtime {

template <class Clock, class WaitTraits = boost::asio::wait_traits<Clock>>
class BasicIntervalTicker {
 public:
  using duration = typename Clock::duration;
  using time_point = typename Clock::time_point;

  BasicIntervalTicker(const boost::asio::any_io_executor& executor, duration period)
      : timer_(executor), period_(period), next_(Clock::now()) {}

  // Waits for the next tick and gives the time it was due. Fails only when the wait
  // is cancelled.
  boost::asio::awaitable<Result<time_point>> tick() {
    timer_.expires_at(next_);
    boost::system::error_code ec;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
    time_point due = next_;
    next_ += period_;
    co_return due;
  }

  [[nodiscard]] duration period() const { return period_; }

 private:
  boost::asio::basic_waitable_timer<Clock, WaitTraits> timer_;
  duration period_;
  time_point next_;
};

using IntervalTicker = BasicIntervalTicker<std::chrono::steady_clock>;

}  // namespace kelvra::runtime
