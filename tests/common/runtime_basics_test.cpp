#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/timeout.hpp"
#include "core/runtime/first_of.hpp"
#include "core/runtime/task.hpp"
#include "tests/support/async.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<Result<int>> sleep_then(std::chrono::milliseconds d, int value) {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor, d);
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

TEST(Runtime, WithTimeout) {
  auto fast = test::run_sync(with_timeout(1s, sleep_then(1ms, 7)));
  ASSERT_TRUE(fast);
  EXPECT_EQ(*fast, 7);
  auto slow = test::run_sync(with_timeout(5ms, sleep_then(10s, 7), "too slow"));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().text(), "too slow");
  EXPECT_TRUE(slow.error().is(IoErrorKind::TimedOut));
}

TEST(Runtime, FirstOfCancelsAndAwaitsTheOthers) {
  bool slow_unwound = false;
  auto slow = [&]() -> asio::awaitable<Status> {
    struct Mark {
      bool& flag;
      ~Mark() { flag = true; }
    } mark{slow_unwound};
    co_await sleep_then(10s, 0);
    co_return Status{};
  };
  auto quick = []() -> asio::awaitable<Status> {
    co_await sleep_then(1ms, 0);
    co_return fail(io_other("quick ended"));
  };
  auto run = [&]() -> asio::awaitable<runtime::FirstOutcome> {
    std::vector<asio::awaitable<Status>> tasks;
    tasks.push_back(slow());
    tasks.push_back(quick());
    co_return co_await runtime::first_of(std::move(tasks));
  };
  auto outcome = test::run_sync(run(), 5s);
  EXPECT_EQ(outcome.index, 1u);
  ASSERT_FALSE(outcome.status);
  EXPECT_EQ(outcome.status.error().text(), "quick ended");
  EXPECT_TRUE(slow_unwound);
}

TEST(Runtime, DroppedHandleAbortsTask) {
  asio::io_context context;
  bool unwound = false;
  auto task = [&]() -> asio::awaitable<void> {
    struct Mark {
      bool& flag;
      ~Mark() { flag = true; }
    } mark{unwound};
    co_await sleep_then(10s, 0);
  };
  {
    runtime::TaskHandle handle = runtime::spawn(context.get_executor(), task());
    context.run_for(5ms);
    EXPECT_FALSE(handle.finished());
  }
  context.run_for(100ms);
  EXPECT_TRUE(unwound);
}

}  // namespace
}  // namespace kelvra
