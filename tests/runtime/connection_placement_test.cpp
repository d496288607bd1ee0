#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <boost/asio/io_context.hpp>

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
  ConnectionPlacement placement{{contexts[0].get_executor(), contexts[1].get_executor(), contexts[2].get_executor()},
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

}  // namespace
}  // namespace kelvra
