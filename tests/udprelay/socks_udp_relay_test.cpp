// The SOCKS5 UDP relay end to end: a client doing UDP ASSOCIATE on the SOCKS port reaches
// a UDP echo server directly by rule, through a real ss-server -u, through the 2022 test
// server, and through ss-local -u as an upstream SOCKS5 server; who is served, and when
// associations end.
#include <net/if.h>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include <future>

#include "core/engine/build_inbounds.hpp"
#include "core/inbound/socks/socks_server.hpp"
#include "core/outbound/shadowsocks/server_config.hpp"
#include "core/proxy/focus_slot.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"
#include "tests/support/blocking_client.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/ss2022_server.hpp"
#include "tests/support/test_context.hpp"
#include "tests/udprelay/udp_peers.hpp"

namespace kelvra::test {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

constexpr const char* kPassword = "relay-test-password";

class SocksUdp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto shared = std::make_shared<socks::SocksShared>();
    shared->config.mode = socks::InboundMode::TcpAndUdp;
    shared->udp_clients = std::make_shared<socks::UdpAssociateRegistry>(runtime.executor());
    socks::Server server{
        .shared = {},
        .listener = {asio::ip::tcp::acceptor(runtime.context(), {asio::ip::address_v4::loopback(), 0}), {}}};
    tcp_port = server.listener.acceptor.local_endpoint().port();
    server.udp_socket =
        std::make_shared<udp::socket>(runtime.context(), udp::endpoint(asio::ip::address_v4::loopback(), 0));
    udp_port = server.udp_socket->local_endpoint().port();
    shared->config.udp_bind = SocketAddress{asio::ip::address_v4::loopback(), udp_port};
    shared->config.udp_capacity = 512;
    shared->config.udp_expiry = 300s;
    server.shared = shared;
    server.context = context;
    server.focus = focus;
    task = runtime::spawn(runtime.executor(), socks::run_socks_server(std::move(server)));
  }

  // A UDP ASSOCIATE control connection; the grant names the relay's address.
  std::unique_ptr<BlockingClient> associate() {
    auto control = std::make_unique<BlockingClient>(tcp_port);
    control->send(Bytes{0x05, 0x01, 0x00, 0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
    const Bytes expected{0x05,
                         0x00,
                         0x05,
                         0x00,
                         0x00,
                         0x01,
                         127,
                         0,
                         0,
                         1,
                         static_cast<std::uint8_t>(udp_port >> 8),
                         static_cast<std::uint8_t>(udp_port)};
    EXPECT_EQ(control->receive(12), expected);
    return control;
  }

  // Sends `payload` for the echo server through the relay; gives the answer's payload after
  // checking its header names the echo server.
  Bytes round_trip(udp::socket& client, const Bytes& payload, std::chrono::milliseconds limit = kReadyLimit) {
    client.send_to(asio::buffer(socks5_udp_request(echo.port(), payload)), relay());
    auto answer = receive_within(client, limit);
    if (answer.empty()) return {};
    const Bytes head = socks5_udp_request(echo.port(), {});
    EXPECT_TRUE(std::equal(head.begin(), head.end(), answer.begin()));
    return Bytes(answer.data() + head.size(), answer.data() + answer.size());
  }

  // Echoes of 1, 100 and 1400 payload bytes; the proxied counters grow by exactly these.
  // Downloads count payload bytes; uploads count what the line's datagram carries: the
  // payload plus `overhead` per datagram (the shadowsocks wrapping), or, with no overhead
  // given (random padding), more than the payload.
  void expect_counted_echoes(udp::socket& client, const std::string& name,
                             std::optional<std::size_t> overhead = std::size_t{0}) {
    const auto uploaded = context->flow->uploaded.load(), downloaded = context->flow->downloaded.load();
    std::uint64_t total = 0;
    std::uint64_t datagrams = 0;
    for (std::size_t size : {1u, 100u, 1400u}) {
      const auto payload = test::random_bytes(size, std::uint32_t(size));
      EXPECT_EQ(round_trip(client, payload), payload) << name << " " << size;
      total += size;
      ++datagrams;
    }
    if (overhead) EXPECT_EQ(context->flow->uploaded.load() - uploaded, total + datagrams * *overhead) << name;
    else EXPECT_GT(context->flow->uploaded.load() - uploaded, total) << name;
    EXPECT_EQ(context->flow->downloaded.load() - downloaded, total) << name;
  }

  void use_focus(outbound::OutboundSettings settings) {
    focus->store(std::make_shared<const proxy::FocusOutbound>(proxy::FocusOutbound{"test", std::move(settings)}));
    context->control->proxy_mode = 0;  // everything through the focus outbound
  }

  udp::endpoint relay() const { return {asio::ip::address_v4::loopback(), udp_port}; }
  udp::socket new_client() { return udp::socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)); }

  runtime::Runtime runtime;
  std::shared_ptr<routing::AppContext> context = make_test_context(2);  // unmatched destinations go direct
  std::shared_ptr<proxy::FocusSlot> focus = std::make_shared<proxy::FocusSlot>();
  std::uint16_t tcp_port = 0, udp_port = 0;
  UdpEcho echo;
  asio::io_context io;
  runtime::TaskHandle task;
};

TEST_F(SocksUdp, DirectEchoOnlyWhileTheControlConnectionLives) {
  udp::socket client = new_client();
  EXPECT_TRUE(round_trip(client, {'n', 'o'}, 300ms).empty());  // no control connection yet

  auto control = associate();
  EXPECT_EQ(round_trip(client, {'h', 'e', 'l', 'l', 'o'}), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  const auto first_path = echo.last_sender();
  EXPECT_EQ(context->flow->uploaded.load(), 0u);  // direct traffic is not counted
  EXPECT_EQ(context->flow->downloaded.load(), 0u);

  control.reset();  // ends the association and its direct socket
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(round_trip(client, {'a', 'f', 't', 'e', 'r'}, 300ms).empty());

  auto again = associate();
  EXPECT_EQ(round_trip(client, {'n', 'e', 'w'}), (Bytes{'n', 'e', 'w'}));
  EXPECT_NE(echo.last_sender(), first_path);  // a new association with a new socket
}

TEST_F(SocksUdp, FragmentsAndMalformedDatagramsAreDropped) {
  auto control = associate();
  udp::socket client = new_client();
  client.send_to(asio::buffer(socks5_udp_request(echo.port(), {'x'}, 1)), relay());
  client.send_to(asio::buffer(Bytes{0x00, 0x00, 0x00}), relay());
  client.send_to(asio::buffer(Bytes{0x00, 0x00, 0x00, 0x02, 1, 2, 3, 4, 0, 53}), relay());
  EXPECT_TRUE(receive_within(client, 200ms).empty());
  EXPECT_EQ(round_trip(client, {'o', 'k'}), (Bytes{'o', 'k'}));
}

TEST_F(SocksUdp, DirectToLoopbackWithOutboundSocketsPinnedToAnInterface) {
  std::optional<std::uint32_t> index;
  if (auto* names = if_nameindex()) {
    for (auto* n = names; n->if_index != 0; ++n)
      if (std::string(n->if_name) != "lo") {
        index = n->if_index;
        break;
      }
    if_freenameindex(names);
  }
  if (!index) GTEST_SKIP() << "no interface besides loopback";
  context->options.connect.interface_index = index;
  auto control = associate();
  udp::socket client = new_client();
  EXPECT_EQ(round_trip(client, {'l', 'o'}), (Bytes{'l', 'o'}));
}

// The SOCKS inbound as the engine builds it for network 3: TCP and UDP on one address.
class EngineSocksUdp : public SocksUdp {
 protected:
  virtual std::uint8_t network() const { return 3; }
  void SetUp() override {
    // A port free a moment ago may be taken before the inbound binds it: then another one.
    Result<inbound::BuiltInbounds> built = fail(io_other("not tried"));
    for (int attempt = 0; attempt < 5 && !built; ++attempt) {
      tcp_port = udp_port = test::free_tcp_port();
      std::promise<Result<inbound::BuiltInbounds>> promise;
      auto result = promise.get_future();
      std::vector<inbound::Inbound> inbounds{inbound::Inbound{"socks", "127.0.0.1", std::nullopt, tcp_port, network()}};
      asio::co_spawn(
          runtime.executor(), engine::build_inbounds(std::move(inbounds), context, focus),
          [&](std::exception_ptr, Result<inbound::BuiltInbounds> outcome) { promise.set_value(std::move(outcome)); });
      built = result.get();
    }
    ASSERT_TRUE(built) << built.error().text();
    server = std::move(built->socks);
    task = runtime::spawn(runtime.executor(), server->run());
  }
  std::unique_ptr<inbound::InboundServer> server;
};

TEST_F(EngineSocksUdp, ServesUdpAssociateOnTheSocksAddress) {
  udp::socket client = new_client();
  EXPECT_TRUE(round_trip(client, {'n', 'o'}, 300ms).empty());
  auto control = associate();
  EXPECT_EQ(round_trip(client, {'d', 'n', 's'}), (Bytes{'d', 'n', 's'}));
}

// Network 2 (UDP alone): the TCP listener is still bound, for the UDP ASSOCIATE control
// connections without which the relay serves nobody; CONNECT is not served on it.
class EngineSocksUdpOnly : public EngineSocksUdp {
 protected:
  std::uint8_t network() const override { return 2; }
};

TEST_F(EngineSocksUdpOnly, ServesUdpAssociateButNoConnect) {
  udp::socket client = new_client();
  auto control = associate();
  EXPECT_EQ(round_trip(client, {'u', 'd', 'p'}), (Bytes{'u', 'd', 'p'}));

  BlockingClient connect(tcp_port);
  connect.send(Bytes{0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0, 80});
  EXPECT_EQ(connect.receive(4), (Bytes{0x05, 0x00, 0x05, 0x07}));
}

// ss-server -u serving on a free loopback port.
std::expected<PortedPeer, std::string> start_ss_server(const std::string& method) {
  return start_on_free_ports(
      [&](const std::vector<std::uint16_t>& ports) {
        return std::vector<std::string>{*find_program("ss-server"),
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
      {Serves::TcpAndUdp});
}

TEST_F(SocksUdp, ProxiedThroughSsServerCountsWholeDatagrams) {
  if (!test::find_program("ss-server")) GTEST_SKIP() << "ss-server not on PATH";
  auto control = associate();
  for (shadowsocks::SsMethod method : {shadowsocks::SsMethod::Aes256Gcm, shadowsocks::SsMethod::ChaCha20IetfPoly1305}) {
    const std::string name(shadowsocks::method_info(method).name);
    auto server = start_ss_server(name);
    ASSERT_TRUE(server) << name << ": " << server.error();
    outbound::SsServerConfig settings;
    settings.server = SocketAddress{asio::ip::address_v4::loopback(), server->port()};
    settings.method = method;
    settings.password = kPassword;
    settings.key = *shadowsocks::derive_cipher_key(method, kPassword);
    use_focus(settings);
    udp::socket client = new_client();  // a new association opens a path to this server
    // Salt (32 bytes for both methods), the target 127.0.0.1:port (7 bytes), the tag (16).
    expect_counted_echoes(client, name, 32 + 7 + 16);
  }
}

TEST_F(SocksUdp, ProxiedThroughThe2022TestServer) {
  test::Ss2022ServerOptions options{
      .method = shadowsocks::SsMethod::Blake3Aes256Gcm,
      .user_key = test::random_bytes(shadowsocks::method_info(shadowsocks::SsMethod::Blake3Aes256Gcm).key_size, 7)};
  test::Ss2022Server server(options);
  outbound::SsServerConfig settings;
  settings.server = SocketAddress{asio::ip::address_v4::loopback(), server.port()};
  settings.method = options.method;
  settings.key = options.user_key;
  use_focus(settings);
  auto control = associate();
  udp::socket client = new_client();
  expect_counted_echoes(client, "2022", std::nullopt);  // the test server echoes as the target
}

TEST_F(SocksUdp, ProxiedThroughSsLocalAsUpstreamSocks5) {
  if (!test::find_program("ss-server") || !test::find_program("ss-local"))
    GTEST_SKIP() << "ss-server or ss-local not on PATH";
  auto server = start_ss_server("aes-256-gcm");
  ASSERT_TRUE(server) << server.error();
  auto local = start_on_free_ports(
      [&](const std::vector<std::uint16_t>& ports) {
        return std::vector<std::string>{*find_program("ss-local"),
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
      {Serves::TcpAndUdp});
  ASSERT_TRUE(local) << local.error();
  const auto socks_port = local->port();
  use_focus(outbound::Socks5Config{SocketAddress{asio::ip::address_v4::loopback(), socks_port}});
  auto control = associate();
  udp::socket client = new_client();
  expect_counted_echoes(client, "socks5");
}

}  // namespace
}  // namespace kelvra::test
