// Shadowsocks UDP of the stream and AEAD editions through a real ss-server, and the
// SOCKS5 UDP path through a real ss-local, both against a UDP echo server on loopback.
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/timeout.hpp"
#include "core/outbound/datagram.hpp"
#include "core/outbound/shadowsocks/server_config.hpp"
#include "tests/support/async.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/udprelay/udp_peers.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::udp;

// Checks that datagrams sent through the client side of each relay come back unchanged and with
// the right source address. A test starts its peer programs, then opens an echo socket and a
// session inside one coroutine driven by run_sync, wraps the session in an OutboundDatagram and
// passes it to expect_echoes. The password here goes to the peers' command lines and into the
// derived key, so both ends must take it from this constant. Tests whose programs are missing from
// PATH are skipped; the last test needs none.
constexpr const char* kPassword = "udp-test-password";

// Echoes every datagram back to its sender until the context stops.
awaitable<void> echo_loop(std::shared_ptr<udp::socket> socket) {
  // Larger than any UDP payload, so no datagram is cut short before it is echoed.
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    udp::endpoint from;
    boost::system::error_code ec;
    const std::size_t n =
        co_await socket->async_receive_from(asio::buffer(buf), from, asio::redirect_error(use_awaitable, ec));
    // Closing the socket completes the pending receive with an error, and this is how the loop
    // ends.
    if (ec) co_return;
    // A failed send is dropped and the loop goes on; the sender notices only because no echo
    // arrives.
    co_await socket->async_send_to(asio::buffer(buf.data(), n), from, asio::redirect_error(use_awaitable, ec));
  }
}

// An echo server on the current executor; it stops when dropped.
struct EchoServer {
  EchoServer(std::shared_ptr<udp::socket> s, Address a) : socket(std::move(s)), address(std::move(a)) {}
  // Moving empties the source's shared_ptr, so only the final holder closes the socket. Declaring
  // this move also removes copying, which would let two objects close the same socket.
  EchoServer(EchoServer&& other) noexcept = default;
  ~EchoServer() {
    // The loop holds its own shared_ptr, so the socket object outlives this close until the
    // coroutine has seen the error and returned.
    if (socket) socket->close();
  }

  std::shared_ptr<udp::socket> socket;
  Address address;
};

awaitable<EchoServer> start_echo() {
  const auto this_executor = co_await asio::this_coro::executor;
  // Port 0 lets the system choose a free port. The socket is bound before the loop is spawned, so
  // a datagram that comes early waits in the socket's queue.
  auto socket = std::make_shared<udp::socket>(this_executor, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto port = socket->local_endpoint().port();
  asio::co_spawn(this_executor, echo_loop(socket), asio::detached);
  co_return EchoServer{socket, SocketAddress{asio::ip::address_v4::loopback(), port}};
}

// Sends three payloads to the echo server through `datagram` and checks the echoes.
awaitable<void> expect_echoes(outbound::OutboundDatagram& datagram, const Address& echo, const std::string& name) {
  std::vector<std::uint8_t> buf(outbound::kMaxDatagramSize);
  for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{1400}}) {
    const auto payload = test::random_bytes(size, std::uint32_t(size));
    auto sent = co_await datagram.send_to(payload, echo);
    // The ASSERT_ macros contain a plain return, which a coroutine may not have; hence EXPECT_
    // with an explicit co_return where going on makes no sense.
    EXPECT_TRUE(sent) << name << ": " << (sent ? "" : sent.error().text());
    // UDP does not report a lost datagram, so without the limit a missing echo would hang the
    // test.
    auto got = co_await with_timeout(test::kReadyLimit, datagram.receive_from(buf));
    EXPECT_TRUE(got) << name << ": " << (got ? "" : got.error().text());
    if (!got) co_return;
    // The source must be the echo server as named inside the relay's reply, not the relay that
    // delivered the datagram.
    EXPECT_EQ(got->source, echo) << name;
    EXPECT_EQ(std::vector<std::uint8_t>(buf.data(), buf.data() + got->length), payload) << name;
  }
}

// ss-server -u serving on a free loopback port.
std::expected<test::PortedPeer, std::string> start_ss_server(const std::string& method) {
  return test::start_on_free_ports(
      [&](const std::vector<std::uint16_t>& ports) {
        // The find_program result is dereferenced unchecked, so callers must first know that
        // ss-server exists; SsServerUdp::SetUp sees to that.
        return std::vector<std::string>{*test::find_program("ss-server"),
                                        "-s",
                                        "127.0.0.1",
                                        "-p",
                                        std::to_string(ports[0]),
                                        "-k",
                                        kPassword,
                                        "-m",
                                        method,
                                        "-u"};
      },
      {test::Serves::TcpAndUdp});
}

class SsServerUdp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!test::find_program("ss-server")) GTEST_SKIP() << "ss-server not on PATH";
  }
};

TEST_F(SsServerUdp, EchoForStreamAndAeadMethods) {
  // Five stream methods come first, then three AEAD ones.
  const shadowsocks::SsMethod methods[] = {
      shadowsocks::SsMethod::Rc4Md5,       shadowsocks::SsMethod::Aes128Ctr,
      shadowsocks::SsMethod::Aes256Cfb,    shadowsocks::SsMethod::Camellia128Cfb,
      shadowsocks::SsMethod::ChaCha20Ietf, shadowsocks::SsMethod::Aes128Gcm,
      shadowsocks::SsMethod::Aes256Gcm,    shadowsocks::SsMethod::ChaCha20IetfPoly1305};
  for (auto method : methods) {
    // This name is both the failure label and the -m argument, so the method table must spell it
    // as ss-server does.
    const std::string name(shadowsocks::method_info(method).name);
    auto server = start_ss_server(name);
    ASSERT_TRUE(server) << name << ": " << server.error();
    const auto port = server->port();
    auto key = shadowsocks::derive_cipher_key(method, kPassword);
    ASSERT_TRUE(key);
    // The closure lives until the end of this full expression, so its captured references stay
    // valid while run_sync drives the coroutine.
    test::run_sync([&]() -> awaitable<void> {
      const EchoServer server_echo = co_await start_echo();
      const Address& echo = server_echo.address;
      auto session =
          co_await outbound::open_ss_udp_session({asio::ip::address_v4::loopback(), port}, method, *key, nullptr);
      EXPECT_TRUE(session) << name;
      if (!session) co_return;
      outbound::OutboundDatagram datagram(std::move(*session));
      co_await expect_echoes(datagram, echo, name);
    }());
  }
}

TEST_F(SsServerUdp, Socks5AssociationThroughSsLocal) {
  // SetUp looks only for ss-server, so the second program needs its own check.
  if (!test::find_program("ss-local")) GTEST_SKIP() << "ss-local not on PATH";
  auto server = start_ss_server("aes-256-gcm");
  ASSERT_TRUE(server) << server.error();
  auto local = test::start_on_free_ports(
      [&](const std::vector<std::uint16_t>& ports) {
        // Here -p is the port of the ss-server started above and -l is the local SOCKS5 port. A
        // datagram passes through ss-local, then ss-server, then the echo server, and the echo
        // returns the same way.
        return std::vector<std::string>{*test::find_program("ss-local"),
                                        "-s",
                                        "127.0.0.1",
                                        "-p",
                                        std::to_string(server->port()),
                                        "-b",
                                        "127.0.0.1",
                                        "-l",
                                        std::to_string(ports[0]),
                                        "-k",
                                        kPassword,
                                        "-m",
                                        "aes-256-gcm",
                                        "-u"};
      },
      {test::Serves::TcpAndUdp});
  ASSERT_TRUE(local) << local.error();
  const auto socks_port = local->port();
  test::run_sync([&]() -> awaitable<void> {
    const EchoServer server_echo = co_await start_echo();
    const Address& echo = server_echo.address;
    auto socks = co_await outbound::open_socks5_datagram({asio::ip::address_v4::loopback(), socks_port});
    EXPECT_TRUE(socks) << (socks ? "" : socks.error().text());
    if (!socks) co_return;
    outbound::OutboundDatagram datagram(std::move(*socks));
    co_await expect_echoes(datagram, echo, "socks5");

    // Ten payload bytes to an IPv4 target: 20 bytes on the wire, ten counted.
    std::atomic<std::uint64_t> uploaded{0};
    const std::vector<std::uint8_t> ten(10, 0x5A);
    // The SOCKS5 header takes 2 reserved bytes, 1 fragment, 1 address type, 4 address and 2 port,
    // ten in all. The echoes above did not touch this counter, so it starts from zero.
    EXPECT_TRUE(co_await outbound::send_outbound_datagram(datagram, ten, echo, uploaded));
    EXPECT_EQ(uploaded.load(), 10u);
  }());
}

TEST(Socks5Datagram, SendBeforeTheAssociationFails) {
  test::run_sync([]() -> awaitable<void> {
    const auto this_executor = co_await asio::this_coro::executor;
    // The socket is open, but no association was made, so there is no relay address to send to.
    udp::socket socket(this_executor, udp::v4());
    outbound::OutboundDatagram datagram{outbound::Socks5Datagram(std::move(socket))};
    std::atomic<std::uint64_t> uploaded{0};
    const std::vector<std::uint8_t> payload{1, 2, 3};
    auto sent = co_await outbound::send_outbound_datagram(datagram, payload,
                                                          SocketAddress{asio::ip::address_v4::loopback(), 9}, uploaded);
    EXPECT_FALSE(sent);
    if (!sent) {
      EXPECT_EQ(sent.error().text(), "socks5 udp send err:udp not associated");
    }
    // A send that fails must leave the upload total as it was.
    EXPECT_EQ(uploaded.load(), 0u);
  }());
}

}  // namespace
}  // namespace kelvra
