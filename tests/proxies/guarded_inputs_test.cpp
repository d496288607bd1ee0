// What the local servers refuse to a client that would harm them: a target that is one
// of their own ports, SOCKS4 fields without end, handshakes that never finish.
#include <sys/socket.h>

#include "core/net/own_listeners.hpp"
#include "tests/proxies/proxy_fixture.hpp"
#include "tests/proxies/scripted_origin.hpp"
#include "tests/support/blocking_client.hpp"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes port_bytes(std::uint16_t port) { return {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)}; }

// Descriptors this process holds now.
int open_descriptors() {
  int n = 0;
  for (int fd = 0; fd < 65536; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

class GuardedInputs : public LocalProxyFixture {
 protected:
  void TearDown() override { connector->unblock_all(); }
};

// Requests that name the SOCKS or the HTTP port as their target, by address or by a
// "localhost" name, are refused at once: one request opens no connection to the servers
// themselves, and the descriptors stay where they were.
TEST_F(GuardedInputs, TargetsThatAreTheServersOwnPortsAreRefused) {
  auto ask_for_every_own_port = [&] {
    for (std::uint16_t port : {http_port, socks_port}) {
      for (const std::string host : {"127.0.0.1", "localhost"}) {
        const std::string authority = host + ":" + std::to_string(port);
        BlockingClient origin_form(http_port);
        origin_form.send("GET / HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        EXPECT_EQ(text(origin_form.receive(12, 3000ms)), "HTTP/1.1 500") << authority;

        BlockingClient tunnel(http_port);
        tunnel.send("CONNECT " + authority + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(text(tunnel.receive(12, 3000ms)), "HTTP/1.1 500") << authority;

        BlockingClient via_socks_port(socks_port);
        via_socks_port.send("GET http://" + authority + "/ HTTP/1.1\r\n\r\n");
        EXPECT_EQ(text(via_socks_port.receive(12, 3000ms)), "HTTP/1.1 500") << authority;
      }
      BlockingClient socks5(socks_port);
      Bytes request{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1};
      for (auto b : port_bytes(port)) request.push_back(b);
      socks5.send(request);
      const Bytes reply = socks5.receive(12, 3000ms);
      ASSERT_EQ(reply.size(), 12u);
      EXPECT_EQ(reply[3], 0x03) << "network unreachable for port " << port;

      BlockingClient socks4a(socks_port);
      Bytes request4{0x04, 0x01};
      for (auto b : port_bytes(port)) request4.push_back(b);
      request4.insert(request4.end(), {0, 0, 0, 1, 0});
      for (char c : std::string("localhost")) request4.push_back(static_cast<std::uint8_t>(c));
      request4.push_back(0);
      socks4a.send(request4);
      EXPECT_EQ(socks4a.receive(8, 3000ms), (Bytes{0x00, 0x5B, 0, 0, 0, 0, 0, 0}));
    }
  };
  ask_for_every_own_port();  // the workers' own descriptors are made on first use
  std::this_thread::sleep_for(200ms);
  const int before = open_descriptors();
  ask_for_every_own_port();
  EXPECT_TRUE(wait_until([&] { return open_descriptors() <= before; })) << open_descriptors() << " > " << before;

  // A listener stays one of the servers' own only while it serves.
  EXPECT_TRUE(net::is_own_listener({boost::asio::ip::make_address("127.0.0.1"), http_port}));
  EXPECT_TRUE(net::is_own_listener({boost::asio::ip::make_address("::ffff:127.0.0.1"), socks_port}));
  EXPECT_TRUE(net::is_own_listener({boost::asio::ip::make_address("0.0.0.0"), http_port}));
  EXPECT_FALSE(net::is_own_listener({boost::asio::ip::make_address("127.0.0.2"), http_port}));
  EXPECT_FALSE(net::is_own_listener({boost::asio::ip::make_address("::"), http_port}));
}

// Other loopback targets still pass, also on a port next to the servers'.
TEST_F(GuardedInputs, OtherLocalTargetsStillPass) {
  ScriptedOrigin origin([](OriginConnection& c, int) {
    if (c.read_head().empty()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  BlockingClient client(http_port);
  client.send("GET http://localhost:" + std::to_string(origin.port()) + "/ HTTP/1.1\r\n\r\n");
  EXPECT_EQ(text(client.receive(15)), "HTTP/1.1 200 OK");
}

// A SOCKS4 user id or SOCKS4a host name past 255 bytes ends the connection without a
// reply, long before the client has sent what it meant to.
TEST_F(GuardedInputs, Socks4FieldsAreBounded) {
  struct Case {
    const char* name;
    Bytes head;  // what goes before the endless field
  };
  const Case cases[] = {
      {"user id", {0x04, 0x01, 0x00, 0x50, 127, 0, 0, 1}},
      {"host name", {0x04, 0x01, 0x00, 0x50, 0, 0, 0, 1, 'u', 0}},
  };
  for (const auto& c : cases) {
    BlockingClient client(socks_port);
    client.send(c.head);
    client.send(std::string(300, 'a'));
    EXPECT_TRUE(client.closed_by_peer(3000ms)) << c.name;
  }
  // At the bound itself the request is served.
  BlockingClient at_bound(socks_port);
  Bytes request{0x04, 0x02, 0x00, 0x50, 127, 0, 0, 1};
  request.insert(request.end(), 255, 'u');
  request.push_back(0);
  at_bound.send(request);
  EXPECT_EQ(at_bound.receive(8), (Bytes{0x00, 0x5B, 0, 0, 0, 0, 0, 0}));
}

// Half a greeting, half a request or half a request head: the connection is closed once
// the handshake limit has passed. A kept-alive HTTP connection that is merely idle stays.
TEST_F(GuardedInputs, UnfinishedHandshakesAreClosedInTime) {
  ScriptedOrigin origin([](OriginConnection& c, int) {
    while (!c.read_head().empty()) c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string half_head = "GET " + origin.base() + "/ HTTP/1.1\r\nHost: a";
  struct Case {
    const char* name;
    std::uint16_t port;
    std::string bytes;
    std::size_t answered = 0;  // bytes the server answers before it waits
  };
  const Case cases[] = {
      {"socks5 greeting", socks_port, std::string("\x05\x02\x00", 3)},
      {"socks5 request", socks_port, std::string("\x05\x01\x00\x05\x01\x00\x03\x10partial", 15), 2},
      {"socks4 request", socks_port, std::string("\x04\x01\x00\x50\x7f\x00\x00\x01user", 12)},
      {"http head on the socks port", socks_port, half_head},
      {"http head", http_port, half_head},
      {"nothing at all", http_port, ""},
  };
  std::vector<std::unique_ptr<BlockingClient>> clients;
  for (const auto& c : cases) {
    clients.push_back(std::make_unique<BlockingClient>(c.port));
    if (!c.bytes.empty()) clients.back()->send(c.bytes);
    if (c.answered) {
      EXPECT_EQ(clients.back()->receive(c.answered).size(), c.answered) << c.name;
    }
  }
  BlockingClient idle(http_port);
  idle.send("GET " + origin.base() + "/ HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(read_response(idle)), "ok");

  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // Generous, but bounded: the limit is 10 s from the connection.
    EXPECT_TRUE(clients[i]->closed_by_peer(15000ms)) << cases[i].name;
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_FALSE(idle.closed_by_peer(500ms));
  idle.send("GET " + origin.base() + "/ HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(read_response(idle)), "ok");
}

}  // namespace
}  // namespace kelvra::test
