/*
 * Checks the two ends of a bounded channel's life: a full queue makes the sender wait until the
 * receiver goes, and a receiver still gets the queued values after the senders have gone.
 * Coroutines advance only while the test runs the io_context, so between those runs the test can
 * inspect or drop either end without a race.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/runtime/channel.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Channel, EleventhSendWaitsAndAReceiverDropReleasesIt) {
  asio::io_context context;
  auto [sender, receiver] = runtime::make_channel<int>(context.get_executor(), 10);
  // Held in an optional so that the test can destroy the receiver at a moment of its choosing.
  auto receiver_slot = std::make_optional(std::move(receiver));

  int completed = 0;
  std::optional<Status> eleventh;
  // The coroutine gets its own copy of the sender, which leaves the outer one usable for the
  // try_send checks.
  asio::co_spawn(
      context,
      [&, sender = sender]() -> asio::awaitable<void> {
        for (int i = 0; i < 10; ++i) {
          auto sent = co_await sender.send(i);
          EXPECT_TRUE(sent);
          ++completed;
        }
        eleventh = co_await sender.send(10);
      },
      asio::detached);

  context.run_for(20ms);
  EXPECT_EQ(completed, 10);
  EXPECT_FALSE(eleventh) << "the eleventh send must wait for room";
  // try_send does not wait for room: with ten values queued it refuses at once.
  EXPECT_FALSE(sender.try_send(11));

  receiver_slot.reset();
  // The waiting send resumes only when the context runs again.
  context.run_for(20ms);
  // Two separate questions: whether the send has finished at all, then whether it finished with an
  // error.
  ASSERT_TRUE(eleventh);
  ASSERT_FALSE(*eleventh);
  EXPECT_EQ(eleventh->error().text(), "channel closed");
  EXPECT_TRUE(sender.is_closed());
  EXPECT_FALSE(sender.try_send(12));
}

TEST(Channel, ReceiverDrainsQueuedValuesAfterTheLastSenderGoes) {
  asio::io_context context;
  auto [sender, receiver] = runtime::make_channel<std::string>(context.get_executor(), 4);
  std::vector<std::string> got;
  bool ended = false;
  asio::co_spawn(
      context,
      [&, receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
        while (auto value = co_await receiver.receive()) got.push_back(*value);
        ended = true;
      },
      asio::detached);
  {
    auto second = sender;  // copies share one life: the end comes after both go
    ASSERT_TRUE(sender.try_send("a"));
    ASSERT_TRUE(second.try_send("b"));
    ASSERT_TRUE(second.try_send("c"));
    // Moves the outer sender into this block, so both senders are gone at its closing brace. The
    // receiver has not run yet and must find three queued values and a closed channel.
    auto drop = std::move(sender);
  }
  context.run_for(20ms);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace kelvra
