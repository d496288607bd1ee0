// A proxy-mode change reaches plain-HTTP forwarding at once: a connection pooled under
// one mode never carries a request decided under another, on the HTTP port and for HTTP
// sent to the SOCKS port.
#include "tests/proxies/line_fixture.hpp"
#include "tests/proxies/scripted_origin.hpp"
#include "tests/support/blocking_client.hpp"

namespace kelvra::test {
namespace {

class PoolRouteChange : public LineFixture {};

TEST_F(PoolRouteChange, ModeChangeIsNotBypassedByAPooledConnection) {
  ScriptedOrigin origin([](OriginConnection& c, int index) {
    while (!c.read_head().empty()) {
      const std::string body = "connection " + std::to_string(index);
      c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
  });
  auto get = [&](std::uint16_t port) {
    BlockingClient client(port);
    client.send("GET " + origin.base() + "/ HTTP/1.1\r\n\r\n");
    return body_of(read_response(client));
  };

  struct Step {
    const char* name;
    std::int8_t mode;
    std::uint16_t port;
    const char* body;  // which origin connection answered
    bool through_line;
  };
  const Step steps[] = {
      {"direct", kModeAllDirect, http_port, "connection 0", false},
      {"direct, pooled", kModeAllDirect, http_port, "connection 0", false},
      {"global after direct, SOCKS port", kModeAllThroughLine, socks_port, "connection 1", true},
      {"global, pooled", kModeAllThroughLine, http_port, "connection 1", true},
      {"direct after global", kModeAllDirect, http_port, "connection 2", false},
  };
  for (const auto& step : steps) {
    set_mode(step.mode);
    const std::uint64_t before = line_bytes();
    EXPECT_EQ(get(step.port), step.body) << step.name;
    EXPECT_EQ(line_bytes() > before, step.through_line) << step.name;
    // The answer may reach the client before its connection is back in the pool.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (http->client->idle_count() != 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(http->client->idle_count(), 1u) << step.name;
  }
  EXPECT_EQ(origin.accepted(), 3);
}

}  // namespace
}  // namespace kelvra::test
