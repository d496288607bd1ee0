// Clients that leave while the origin keeps silent: the forwarder notices the client's
// close while it waits for the answer and ends the forwarding, direct and through the
// line, so that neither the upstream connections nor any descriptor stay behind.
#include "tests/proxies/line_fixture.hpp"
#include "tests/proxies/scripted_origin.hpp"
#include "tests/support/blocking_client.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

class SilentOrigin : public LineFixture {};

TEST_F(SilentOrigin, ClientsThatLeaveEndTheirForwarding) {
  struct Case {
    const char* name;
    std::int8_t mode;
    std::string request;  // after "<method> <origin>/"
    std::string method;
  };
  const Case cases[] = {
      {"direct", kModeAllDirect, " HTTP/1.1\r\n\r\n", "GET"},
      {"through the line", kModeAllThroughLine, " HTTP/1.1\r\n\r\n", "GET"},
      {"direct, with a body", kModeAllDirect, " HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "POST"},
      {"through the line, with a body", kModeAllThroughLine, " HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "POST"},
  };
  // The workers make their own descriptors on first use: one refused request each way.
  for (auto mode : {kModeAllDirect, kModeAllThroughLine}) {
    set_mode(mode);
    BlockingClient client(http_port);
    client.send("GET http://127.0.0.1:" + std::to_string(free_tcp_port()) + "/ HTTP/1.1\r\n\r\n");
    (void)client.receive(12, 30000ms);
  }

  constexpr int kClients = 20;
  for (const auto& c : cases) {
    set_mode(c.mode);
    std::atomic<int> asked = 0, left = 0;
    ScriptedOrigin origin([&](OriginConnection& connection, int) {
      if (connection.read_head().empty()) return;
      ++asked;
      while (!connection.peer_closed(100ms)) {
      }
      ++left;
    });
    const int baseline = open_descriptor_count();
    {
      std::vector<std::unique_ptr<BlockingClient>> clients;
      for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<BlockingClient>(http_port));
        clients.back()->send(c.method + " " + origin.base() + "/" + c.request);
      }
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (asked < kClients && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
      ASSERT_EQ(asked, kClients) << c.name;
    }  // the clients leave without an answer

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((left < kClients || open_descriptor_count() > baseline) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(left, kClients) << c.name;
    EXPECT_LE(open_descriptor_count(), baseline) << c.name;
  }
}

}  // namespace
}  // namespace kelvra::test
