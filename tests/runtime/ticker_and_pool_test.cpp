#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/runtime/blocking_pool.hpp"
#include "core/runtime/interval_ticker.hpp"
#include "tests/support/async.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A clock that moves only when the test moves it.
struct ManualClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ManualClock>;
  static constexpr bool is_steady = true;

  static time_point now() { return time_point(duration(ticks.load())); }
  static void advance(duration d) { ticks += d.count(); }
  static inline std::atomic<rep> ticks{0};
};

// Timers on the manual clock look at it again every millisecond of real time.
struct ManualWaitTraits {
  static ManualClock::duration to_wait_duration(const ManualClock::duration& d) {
    return d > ManualClock::duration::zero() ? ManualClock::duration(1ms) : ManualClock::duration::zero();
  }
  static ManualClock::duration to_wait_duration(const ManualClock::time_point& t) {
    return to_wait_duration(t - ManualClock::now());
  }
};

using ManualTicker = runtime::BasicIntervalTicker<ManualClock, ManualWaitTraits>;

TEST(IntervalTicker, FirstTickAtOnceThenEveryPeriodCatchingUpAfterAStall) {
  asio::io_context context;
  const auto start = ManualClock::now();
  ManualTicker ticker(context.get_executor(), 10s);
  std::vector<ManualClock::time_point> ticks;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          auto due = co_await ticker.tick();
          if (!due) co_return;
          ticks.push_back(*due);
        }
      },
      asio::detached);

  context.run_for(10ms);
  ASSERT_EQ(ticks.size(), 1u) << "the first tick comes at once";
  EXPECT_EQ(ticks[0], start);

  ManualClock::advance(9s);
  context.run_for(10ms);
  EXPECT_EQ(ticks.size(), 1u);
  ManualClock::advance(1s);
  context.run_for(10ms);
  ASSERT_EQ(ticks.size(), 2u);

  // A stall of 35 s past the last tick: the three missed ticks come at once, on their
  // own schedule, and the next one waits again.
  ManualClock::advance(35s);
  context.run_for(10ms);
  ASSERT_EQ(ticks.size(), 5u);
  for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], start + i * 10s);
  ManualClock::advance(4s);
  context.run_for(10ms);
  EXPECT_EQ(ticks.size(), 5u);
  ManualClock::advance(1s);
  context.run_for(10ms);
  EXPECT_EQ(ticks.size(), 6u);
}

TEST(BlockingPool, RunsWorkOffTheCallersThread) {
  runtime::BlockingPool pool(1);
  auto run = [&]() -> asio::awaitable<std::pair<std::thread::id, int>> {
    auto worker = co_await pool.run([] { return std::this_thread::get_id(); });
    auto sum = co_await pool.run([] { return 20 + 22; });
    co_return std::pair{worker, sum};
  };
  auto [worker, sum] = test::run_sync(run(), 5s);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(sum, 42);
}

}  // namespace
}  // namespace kelvra
