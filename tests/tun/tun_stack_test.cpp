// The packet loop over a packet socket pair standing in for the adapter (no root):
// DNS through the adapter with a loopback stand-in for the engine's DNS server, noise
// that must not end the loop, and the end of the loop on an adapter failure.
#include "core/inbound/tun/tun_stack.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/dns/message_codec.hpp"
#include "tests/support/async.hpp"
#include "tests/support/test_context.hpp"
#include "tests/tun/packet_builder.hpp"

namespace kelvra::tun {
namespace {

namespace asio = boost::asio;
using asio::use_awaitable;
using asio::ip::udp;
using test::udp_datagram;
using test::v4;

const SocketAddress kDns = v4("10.10.0.2", 53);
const SocketAddress kApp = v4("10.10.0.10", 4321);

// A query for web.test A with `id`.
std::vector<std::uint8_t> query(std::uint16_t id) {
  std::vector<std::uint8_t> q = {static_cast<std::uint8_t>(id >> 8),
                                 static_cast<std::uint8_t>(id),
                                 0x01,
                                 0x00,
                                 0,
                                 1,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 3,
                                 'w',
                                 'e',
                                 'b',
                                 4,
                                 't',
                                 'e',
                                 's',
                                 't',
                                 0,
                                 0,
                                 1,
                                 0,
                                 1};
  return q;
}

struct LoopFixture : ::testing::Test {
  asio::io_context io;
  std::array<int, 2> fds{-1, -1};
  std::shared_ptr<platform::PacketDevice> adapter;
  std::unique_ptr<platform::PacketDevice> app_side;  // what the system would write and read
  udp::socket dns_server{io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::optional<Status> loop_end;
  // Settings that a test may change in its constructor.
  std::chrono::milliseconds dns_limit{300};
  std::size_t dns_relays = 64;
  std::size_t udp_capacity = 512;

  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds.data()), 0);
    adapter = std::make_shared<platform::PacketDevice>(io.get_executor(), fds[0]);
    app_side = std::make_unique<platform::PacketDevice>(io.get_executor(), fds[1]);

    std::shared_ptr<routing::AppContext> context = kelvra::test::make_test_context(2);  // everything direct
    TunStackSettings settings{.tcp = {.adapter_address = asio::ip::make_address("127.0.0.1")},
                              .dns_addr = kDns,
                              .local_dns_addr = SocketAddress::from(dns_server.local_endpoint()),
                              .udp_capacity = udp_capacity,
                              .dns_limit = dns_limit,
                              .dns_relays = dns_relays};
    asio::co_spawn(
        io,
        [this, context, settings = std::move(settings)]() mutable -> asio::awaitable<void> {
          auto stack = co_await setup_tun_stack(adapter, std::move(settings), context, nullptr, nullptr);
          if (!stack) {
            loop_end = fail(stack.error());
            co_return;
          }
          loop_end = co_await run_tun_stack(std::move(*stack));
        },
        asio::detached);
  }

  // Answers every query but those with id 0xdead, echoing it with the response bit set.
  asio::awaitable<void> serve_dns() {
    std::array<std::uint8_t, 512> buffer{};
    for (;;) {
      udp::endpoint from;
      const auto n = co_await dns_server.async_receive_from(asio::buffer(buffer), from, use_awaitable);
      if (n >= 2 && buffer[0] == 0xde && buffer[1] == 0xad) continue;
      buffer[2] |= 0x80;
      co_await dns_server.async_send_to(asio::buffer(buffer.data(), n), from, use_awaitable);
    }
  }

  asio::awaitable<void> write(const std::vector<std::uint8_t>& packet) {
    auto ok = co_await app_side->write_packet(packet);
    EXPECT_TRUE(ok);
  }

  asio::awaitable<std::pair<std::vector<std::uint8_t>, IpPacket>> read() {
    std::vector<std::uint8_t> buffer(65536);
    auto n = co_await app_side->read_packet(buffer);
    EXPECT_TRUE(n);
    buffer.resize(n ? *n : 0);
    auto parsed = parse_ip_packet(buffer);
    EXPECT_TRUE(parsed);
    co_return std::pair{buffer, parsed ? *parsed : IpPacket{}};
  }

  void run(std::function<asio::awaitable<void>()> body) {
    asio::co_spawn(io, serve_dns(), asio::detached);
    kelvra::test::run_on(io, body(), std::chrono::seconds(5), kelvra::test::Helpers::Stop);
  }
};

TEST_F(LoopFixture, RelaysDnsEachQueryOnItsOwnAndSurvivesNoise) {
  run([&]() -> asio::awaitable<void> {
    // Noise first: garbage, a truncated header, an IPv6 packet without TCP or UDP.
    const std::vector<std::uint8_t> garbage = {0xff, 0x00, 0x01};
    const std::vector<std::uint8_t> truncated = {0x45, 0x00};
    co_await write(garbage);
    co_await write(truncated);
    auto icmp6 = std::vector<std::uint8_t>(48, 0);
    icmp6[0] = 0x60;
    icmp6[5] = 8;
    icmp6[6] = 58;
    co_await write(icmp6);

    // A query nobody answers, then one that is answered: the second must not wait.
    co_await write(udp_datagram(v4("10.10.0.10", 5555), kDns, query(0xdead)));
    co_await write(udp_datagram(kApp, kDns, query(0x1234)));

    auto [answer, answer_packet] = co_await read();
    EXPECT_EQ(answer_packet.source, kDns);
    EXPECT_EQ(answer_packet.destination, kApp);
    auto expected = query(0x1234);
    expected[2] |= 0x80;
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin() + static_cast<std::ptrdiff_t>(answer_packet.payload_offset),
                                        answer.end()),
              expected);

    auto [refusal, refusal_packet] = co_await read();
    EXPECT_EQ(refusal_packet.destination, v4("10.10.0.10", 5555));
    auto message =
        dns::decode_message(std::span(refusal).subspan(refusal_packet.payload_offset, refusal_packet.payload_length));
    EXPECT_TRUE(message);
    if (message) {
      EXPECT_EQ(message->header.id, 0xdead);
      EXPECT_TRUE(message->header.response);
      EXPECT_EQ(message->header.rcode, 4);
      EXPECT_EQ(message->questions.size(), 1u);
    }
    EXPECT_FALSE(loop_end.has_value());
  });
}

TEST_F(LoopFixture, UndecodableQueryGetsNoAnswer) {
  run([&]() -> asio::awaitable<void> {
    std::vector<std::uint8_t> junk = {0xde, 0xad, 0x01};  // ignored by the server, not a DNS message
    co_await write(udp_datagram(kApp, kDns, junk));
    co_await write(udp_datagram(kApp, kDns, query(0x0001)));
    auto [answer, packet] = co_await read();
    EXPECT_EQ(answer[packet.payload_offset + 1], 0x01);  // the answered one, not a refusal of the junk
    asio::steady_timer wait(io, std::chrono::milliseconds(500));
    co_await wait.async_wait(use_awaitable);
    std::array<std::uint8_t, 64> none{};
    EXPECT_EQ(::recv(fds[1], none.data(), none.size(), MSG_DONTWAIT), -1);
  });
}

TEST_F(LoopFixture, AdapterFailureEndsTheLoop) {
  run([&]() -> asio::awaitable<void> {
    app_side.reset();  // the other end goes: the adapter read fails
    for (int i = 0; i < 50 && !loop_end; ++i) {
      asio::steady_timer wait(io, std::chrono::milliseconds(20));
      co_await wait.async_wait(use_awaitable);
    }
    EXPECT_TRUE(loop_end.has_value());
    if (loop_end) {
      EXPECT_FALSE(*loop_end);
    }
  });
}

// A DNS response sent to the adapter's DNS address is nobody's question: it is neither
// relayed nor answered.
TEST_F(LoopFixture, ResponseToTheDnsAddressIsDropped) {
  run([&]() -> asio::awaitable<void> {
    auto response = query(0x0bad);
    response[2] |= 0x80;
    co_await write(udp_datagram(v4("10.10.0.10", 6000), kDns, response));
    co_await write(udp_datagram(kApp, kDns, query(0x0001)));
    auto [answer, packet] = co_await read();
    EXPECT_EQ(packet.destination, kApp);
    asio::steady_timer wait(io, std::chrono::milliseconds(600));  // twice the relay's limit
    co_await wait.async_wait(use_awaitable);
    std::array<std::uint8_t, 64> none{};
    EXPECT_EQ(::recv(fds[1], none.data(), none.size(), MSG_DONTWAIT), -1);
  });
}

struct BoundedRelays : LoopFixture {
  BoundedRelays() {
    dns_limit = std::chrono::seconds(3);
    dns_relays = 2;
  }
};

// With the relays in flight at their bound, the next query is refused at once, long before
// the held relays' limit.
TEST_F(BoundedRelays, QueriesBeyondTheBoundAreRefusedAtOnce) {
  run([&]() -> asio::awaitable<void> {
    for (const std::uint16_t port : std::initializer_list<std::uint16_t>{5555, 5556, 5557})
      co_await write(udp_datagram(v4("10.10.0.10", port), kDns, query(0xdead)));  // never answered
    const auto start = std::chrono::steady_clock::now();
    auto [refusal, packet] = co_await read();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(packet.destination, v4("10.10.0.10", 5557));
    auto message = dns::decode_message(std::span(refusal).subspan(packet.payload_offset, packet.payload_length));
    EXPECT_TRUE(message && message->header.rcode == 4 && message->header.id == 0xdead);
  });
}

struct SmallUdpTable : LoopFixture {
  SmallUdpTable() { udp_capacity = 2; }
};

// The association table keeps at most its capacity: a third client ends the least recently
// used association, so that client's next datagram leaves from a new socket.
TEST_F(SmallUdpTable, ThirdClientEndsTheOldestAssociation) {
  udp::socket echo(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto target = SocketAddress::from(echo.local_endpoint());
  run([&]() -> asio::awaitable<void> {
    std::array<std::uint8_t, 64> buffer{};
    auto source_port_of = [&](std::uint16_t client_port) -> asio::awaitable<std::uint16_t> {
      const std::vector<std::uint8_t> payload = {1, 2, 3};
      co_await write(udp_datagram(v4("10.10.0.10", client_port), target, payload));
      udp::endpoint from;
      co_await echo.async_receive_from(asio::buffer(buffer), from, use_awaitable);
      co_return from.port();
    };
    const auto first = co_await source_port_of(7001);
    const auto again = co_await source_port_of(7001);
    EXPECT_EQ(first, again);  // one association per client
    (void)co_await source_port_of(7002);
    (void)co_await source_port_of(7003);  // the table is full: 7001's association ends
    const auto after = co_await source_port_of(7001);
    EXPECT_NE(first, after);
  });
}

}  // namespace
}  // namespace kelvra::tun
