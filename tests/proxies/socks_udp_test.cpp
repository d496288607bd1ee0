// The SOCKS5 UDP relay: associations, the direct path, and who is served.
#include <array>
#include <thread>

#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include "core/engine/focus_slot.hpp"
#include "core/inbound/socks/socks_server.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/test_context.hpp"

namespace kelvra::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// Sends each datagram back to whoever sent it. The socket is bound in the constructor, so `port`
// can be used at once and datagrams queue until the task first runs.
class UdpEcho {
 public:
  explicit UdpEcho(Runtime& runtime) : socket_(runtime.context(), udp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    port = socket_.local_endpoint().port();
    task_ = spawn(runtime.executor(), run());
  }
  std::uint16_t port = 0;

 private:
  asio::awaitable<void> run() {
    std::array<std::uint8_t, 2048> buf;
    for (;;) {
      // Filled by the receive and used as the destination of the send; the socket is not connected
      // and can serve several senders.
      udp::endpoint from;
      auto n = co_await socket_.async_receive_from(asio::buffer(buf), from, asio::use_awaitable);
      co_await socket_.async_send_to(asio::buffer(buf.data(), n), from, asio::use_awaitable);
    }
  }
  udp::socket socket_;
  TaskHandle task_;
};

// Runs the SOCKS server with a TCP listener and a UDP socket on separate loopback ports, so that
// tests can play both the control connection and the datagram client.
class SocksUdp : public ::testing::Test {
 protected:
  void SetUp() override {
    context = make_test_context(2);  // unmatched destinations go direct
    auto shared = std::make_shared<SocksShared>();
    shared->config.mode = InboundMode::TcpAndUdp;
    shared->udp_clients = std::make_shared<UdpAssociateRegistry>(runtime.executor());
    SocksServer server;
    server.listener.emplace(runtime.context(), asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp_port = server.listener->local_endpoint().port();
    server.udp_socket = std::make_shared<udp::socket>(runtime.context(), udp::endpoint(asio::ip::address_v4::loopback(), 0));
    udp_port = server.udp_socket->local_endpoint().port();
    // Set after the bind, because the system chose the port and the configured address has to name
    // the real one.
    shared->config.udp_bind = SocketAddress{asio::ip::address_v4::loopback(), udp_port};
    server.shared = shared;
    server.context = context;
    server.focus = std::make_shared<FocusSlot>();
    task = spawn(runtime.executor(), run_socks_server(std::move(server)));
  }

  // Opens an association and gives its control connection. The caller must keep it: destroying it
  // closes the connection, and the relay then stops serving the client.
  std::unique_ptr<BlockingClient> associate() {
    auto control = std::make_unique<BlockingClient>(tcp_port);
    control->send(Bytes{0x05, 0x01, 0x00, 0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
    // Two bytes of method choice and a ten-byte reply with an IPv4 address.
    EXPECT_EQ(control->receive(12).size(), 12u);
    return control;
  }

  // Sends `payload` for the echo server through the relay; gives what came back.
  Bytes round_trip(udp::socket& client, std::uint16_t echo_port, const std::string& payload) {
    // The SOCKS UDP header: two reserved bytes, fragment 0, address type 1, the address, and the
    // port with its high byte first. Port 5000 (0x1388) becomes 0x13, 0x88.
    Bytes datagram{0x00, 0x00, 0x00, 0x01, 127, 0, 0, 1, static_cast<std::uint8_t>(echo_port >> 8),
                   static_cast<std::uint8_t>(echo_port)};
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    client.send_to(asio::buffer(datagram), udp::endpoint(asio::ip::address_v4::loopback(), udp_port));
    std::array<std::uint8_t, 2048> buf;
    // Polls for about a second, 100 times 10 ms. A blocking receive would hang in the tests that
    // expect no answer.
    for (int i = 0; i < 100; ++i) {
      if (client.available() > 0) {
        auto n = client.receive(asio::buffer(buf));
        // The datagram as it came, with the relay's ten-byte header still in front of the payload.
        return Bytes(buf.begin(), buf.begin() + n);
      }
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }

  Runtime runtime;
  std::shared_ptr<AppContext> context;
  std::uint16_t tcp_port = 0, udp_port = 0;
  TaskHandle task;
};

// The same client socket is tried before, during and after the association, so only the control
// connection differs between the three.
TEST_F(SocksUdp, DirectEchoWhileTheControlConnectionLives) {
  UdpEcho echo(runtime);
  asio::io_context io;
  udp::socket client(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));

  EXPECT_TRUE(round_trip(client, echo.port, "nobody").empty());  // no control connection yet

  auto control = associate();
  auto answer = round_trip(client, echo.port, "hello");
  Bytes expected{0x00, 0x00, 0x00, 0x01, 127, 0, 0, 1, static_cast<std::uint8_t>(echo.port >> 8),
                 static_cast<std::uint8_t>(echo.port), 'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(context->flow->uploaded.load(), 0u);  // direct traffic is not counted

  control.reset();
  // Gives the server time to notice the close before the next datagram is sent.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(round_trip(client, echo.port, "after").empty());
}

TEST_F(SocksUdp, FragmentsAndShortDatagramsAreDropped) {
  UdpEcho echo(runtime);
  auto control = associate();
  asio::io_context io;
  udp::socket client(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const udp::endpoint relay(asio::ip::address_v4::loopback(), udp_port);
  // A well-formed datagram for the echo server except for the third byte, which marks a fragment.
  // If that field were ignored, the 'x' would come back.
  client.send_to(asio::buffer(Bytes{0x00, 0x00, 0x01, 0x01, 127, 0, 0, 1,
                                    static_cast<std::uint8_t>(echo.port >> 8),
                                    static_cast<std::uint8_t>(echo.port), 'x'}), relay);
  // Ends before the address type, so there is no destination to read.
  client.send_to(asio::buffer(Bytes{0x00, 0x00, 0x00}), relay);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client.available(), 0u);
  // Shows that the silence came from dropping those two datagrams: the association is in place and
  // the relay still works after them.
  EXPECT_FALSE(round_trip(client, echo.port, "ok").empty());
}

}  // namespace
}  // namespace kelvra::testing
