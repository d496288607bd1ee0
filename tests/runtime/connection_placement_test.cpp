#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/diagnostic_log.hpp"
#include "core/runtime/connection_placement.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;

asio::awaitable<Status> connection() { co_return Status{}; }

// Three workers whose contexts do not run until the test says so: a started connection
// counts on its worker until its context runs it to the end.
class ConnectionPlacementTest : public ::testing::Test {
 protected:
  std::array<asio::io_context, 3> contexts;
  runtime::ConnectionPlacement placement{
      {contexts[0].get_executor(), contexts[1].get_executor(), contexts[2].get_executor()},
      /*share=*/2};

  // Chooses a worker and starts a connection there; the chosen worker.
  std::size_t place() {
    const std::size_t worker = placement.choose();
    placement.start(worker, connection());
    return worker;
  }
};

TEST_F(ConnectionPlacementTest, FillsWorkersInOrderThenTakesTheLeastBusy) {
  std::vector<std::size_t> chosen;
  for (int i = 0; i < 8; ++i) chosen.push_back(place());
  EXPECT_EQ(chosen, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2, 0, 1}));
  EXPECT_EQ(placement.serving(0), 3u);
  EXPECT_EQ(placement.serving(1), 3u);
  EXPECT_EQ(placement.serving(2), 2u);
}

TEST_F(ConnectionPlacementTest, AWorkerWhoseConnectionsEndedIsFirstAgain) {
  for (int i = 0; i < 4; ++i) place();
  EXPECT_EQ(placement.choose(), 2u);
  contexts[0].run();  // the first worker's connections end
  EXPECT_EQ(placement.serving(0), 0u);
  EXPECT_EQ(placement.choose(), 0u);
}

// A connection that waits an hour, then records that it ran to its end.
asio::awaitable<Status> idle_connection(std::shared_ptr<int> ended_by_itself) {
  const auto this_executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(this_executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
  ++*ended_by_itself;
  co_return Status{};
}

TEST(ConnectionPlacementOwnership, DestroyingThePlacementCancelsTheConnectionsStillRunning) {
  asio::io_context context;
  auto ended_by_itself = std::make_shared<int>(0);
  auto placement =
      std::make_unique<runtime::ConnectionPlacement>(std::vector<asio::any_io_executor>{context.get_executor()});
  // Connections that end by themselves first, last and between the idle ones leave the
  // others still known to the placement.
  placement->start(0, connection());
  for (int i = 0; i < 3; ++i) {
    placement->start(0, idle_connection(ended_by_itself));
    placement->start(0, connection());
  }
  context.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(placement->serving(0), 3u);

  placement.reset();
  // Cancelled, the connections end at once instead of after their hour.
  context.run_for(std::chrono::seconds(2));
  EXPECT_TRUE(context.stopped()) << "a connection still waits";
  EXPECT_EQ(*ended_by_itself, 0);
}

TEST(ConnectionPlacementOwnership, ConnectionsDroppedWithTheirContextAreForgotten) {
  auto ended_by_itself = std::make_shared<int>(0);
  std::unique_ptr<runtime::ConnectionPlacement> placement;
  {
    asio::io_context context;
    placement =
        std::make_unique<runtime::ConnectionPlacement>(std::vector<asio::any_io_executor>{context.get_executor()});
    for (int i = 0; i < 3; ++i) placement->start(0, idle_connection(ended_by_itself));
    context.run_for(std::chrono::milliseconds(20));
  }  // the context goes first, its pending connections with it
  placement.reset();  // has nothing left to cancel
  EXPECT_EQ(*ended_by_itself, 0);
}

asio::awaitable<Status> refused_connection() { co_return fail(io_other("refused: no focus outbound")); }
asio::awaitable<Status> throwing_connection() {
  throw std::runtime_error("boom");
  co_return Status{};
}

TEST(ConnectionPlacementOwnership, HowAConnectionEndedGoesToTheDiagnosticLog) {
  std::vector<std::string> lines;
  diagnostic::set_sink([&](std::string_view line) { lines.emplace_back(line); });
  diagnostic::set_configured_level("debug");
  {
    asio::io_context context;
    runtime::ConnectionPlacement placement({context.get_executor()});
    placement.start(0, refused_connection());
    placement.start(0, throwing_connection());
    placement.start(0, connection());
    context.run();
  }
  diagnostic::set_sink(nullptr);
  diagnostic::set_configured_level("warn");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" DEBUG connection: ended: refused: no focus outbound"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" WARN task: ended by an exception: boom"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace kelvra
