// A real TUN device in a network namespace of the test's own (root only): packets in
// both directions, and the TCP translation against the system's own TCP stack.
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/common/stream.hpp"
#include "core/inbound/tun/ip_packet.hpp"
#include "core/inbound/tun/tun_stack.hpp"
#include "core/inbound/tun/tun_tcp.hpp"
#include "core/net/tcp_stream.hpp"
#include "platform/tun_device.hpp"
#include "tests/tun/packet_builder.hpp"

namespace kelvra::tun {
namespace {

namespace asio = boost::asio;
using asio::use_awaitable;
using asio::ip::tcp;
using asio::ip::udp;
using test::v4;

// Runs `body` on a thread of its own inside a fresh network namespace with loopback up;
// the namespace goes with the thread.
void in_fresh_namespace(const std::function<void()>& body) {
  // unshare moves only the calling thread, so the test runner itself stays in its own namespace.
  std::thread worker([&] {
    // On failure the body is not run, so nothing can touch the network of the host.
    if (::unshare(CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "unshare failed";
      return;
    }
    platform::run_program("/usr/sbin/ip", {"link", "set", "lo", "up"});
    body();
  });
  worker.join();
}

// Checks for access to the device node as well, since root inside a container may lack it.
bool needs_root() { return ::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0; }

platform::TunSettings settings() {
  return {.name = "ktun0",
          .address = asio::ip::make_address_v4("10.10.0.10"),
          .prefix_length = 24,
          .mtu = 1400,
          .route_all = true};
}

// Reads packets until one of `transport` arrives (the kernel writes others, such as IPv6
// solicitations, when the link comes up).
asio::awaitable<std::pair<std::vector<std::uint8_t>, IpPacket>> next_packet(platform::PacketDevice& device,
                                                                            Transport transport) {
  // Large enough for the longest IP packet, 65535 bytes.
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    auto n = co_await device.read_packet(buffer);
    // The exception ends the waiting coroutine before it sets done, and the test fails on that
    // flag.
    if (!n) throw boost::system::system_error(n.error());
    auto parsed = parse_ip_packet(std::span(buffer).first(*n));
    if (parsed && parsed->transport == transport) {
      // Cuts the buffer to the packet that was read, so that callers can take everything from
      // payload_offset to the end as payload.
      buffer.resize(*n);
      co_return std::pair{buffer, *parsed};
    }
  }
}

TEST(TunDevice, CarriesPacketsBothWaysAndUndoesItsSetup) {
  if (needs_root()) GTEST_SKIP() << "needs root and /dev/net/tun";
  in_fresh_namespace([] {
    asio::io_context io;
    auto device = platform::TunDevice::open(io.get_executor(), settings());
    // Inside a lambda ASSERT_TRUE returns only from the lambda; the namespace thread then ends
    // normally.
    ASSERT_TRUE(device) << device.error();
    EXPECT_NE(::if_nametoindex("ktun0"), 0u);

    // Set as the last step of the coroutine, so a hang or an early exit shows as false once
    // run_for returns.
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // Port 0 lets the system choose one. The test does not need to know it, because the
          // reply goes to the source read from the captured packet.
          udp::socket socket(io, udp::endpoint(udp::v4(), 0));
          const std::string ping = "ping";
          // Routed into the adapter by the half-default route; it leaves nowhere else.
          co_await socket.async_send_to(asio::buffer(ping), udp::endpoint(asio::ip::make_address("203.0.113.5"), 9),
                                        use_awaitable);
          auto [bytes, packet] = co_await next_packet((*device)->packets(), Transport::Udp);
          EXPECT_EQ(packet.destination, v4("203.0.113.5", 9));
          EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(packet.payload_offset), bytes.end()), ping);

          const std::string pong = "pong";
          // The reply swaps the endpoints: it claims to come from the address that was pinged and
          // goes to the socket's own address and port.
          auto reply = build_reply_packet(v4("203.0.113.5", 9), packet.source,
                                          std::span(reinterpret_cast<const std::uint8_t*>(pong.data()), pong.size()));
          EXPECT_TRUE(reply);
          auto written = co_await (*device)->packets().write_packet(*reply);
          EXPECT_TRUE(written);
          std::array<char, 16> in{};
          udp::endpoint from;
          // The datagram arrives only if the kernel accepts the packet's headers and checksums, so
          // this checks the built reply against the system's own stack.
          const auto n = co_await socket.async_receive_from(asio::buffer(in), from, use_awaitable);
          EXPECT_EQ(std::string(in.data(), n), pong);
          EXPECT_EQ(from, udp::endpoint(asio::ip::make_address("203.0.113.5"), 9));
          done = true;
          // Lets run_for return at once instead of waiting out the five seconds.
          io.stop();
        },
        asio::detached);
    io.run_for(std::chrono::seconds(5));
    EXPECT_TRUE(done);
    // Destroys the device through the owning pointer; the name must then be unknown to the kernel,
    // which if_nametoindex reports as 0.
    device->reset();
    EXPECT_EQ(::if_nametoindex("ktun0"), 0u);
  });
}

// Connects every target to one local echo server.
class EchoConnector final : public proxy::TargetConnector {
 public:
  explicit EchoConnector(tcp::endpoint echo) : echo_(echo) {}
  asio::awaitable<Result<proxy::AutoProxyStream>> connect(const Address& target) override {
    // Records the address asked for but dials the echo server, so the test can check the target
    // without a real host behind it.
    targets.push_back(target);
    const auto this_executor = co_await asio::this_coro::executor;
    tcp::socket socket(this_executor);
    co_await socket.async_connect(echo_, use_awaitable);
    co_return proxy::AutoProxyStream{std::make_unique<net::TcpStream>(std::move(socket)), false};
  }
  std::vector<Address> targets;

 private:
  tcp::endpoint echo_;
};

// Without and with offloads: with them the system hands over segments longer than the MTU.
class TunTcpThroughAdapter : public ::testing::TestWithParam<bool> {};

TEST_P(TunTcpThroughAdapter, ConnectionThroughTheTranslationReachesItsTarget) {
  if (needs_root()) GTEST_SKIP() << "needs root and /dev/net/tun";
  const bool offload = GetParam();
  // One connection takes the whole path: the app's segments enter the adapter, the loop rewrites
  // them to the local listener, and the connector opens a second connection to the echo server.
  // The answers return the same way in reverse.
  in_fresh_namespace([offload] {
    asio::io_context io;
    auto device_settings = settings();
    device_settings.offload = offload;
    auto device = platform::TunDevice::open(io.get_executor(), device_settings);
    ASSERT_TRUE(device) << device.error();
    std::size_t longest_packet = 0;
    auto& packets = (*device)->packets();

    // The acceptor listens as soon as it is constructed, so a connection made before the accept
    // coroutine runs simply waits in the queue. Port 0 is resolved by local_endpoint() below.
    tcp::acceptor echo(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto connector = std::make_shared<EchoConnector>(echo.local_endpoint());
    auto fake_dns = routing::FakeDns::create();
    ASSERT_TRUE(fake_dns);

    bool done = false;
    // These live outside the coroutine because the packet loop uses them by reference and may
    // still be suspended when the outer coroutine has finished.
    std::shared_ptr<NatTable> nat;
    std::optional<TunTcp> tcp_side;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // Address, prefix and device name repeat those of settings(); they have to match the
          // adapter opened above.
          TunTcpSettings tcp_settings{
              .adapter_address = asio::ip::make_address("10.10.0.10"), .prefix_length = 24, .device_name = "ktun0"};
          auto started = co_await start_tun_tcp(std::move(tcp_settings), *fake_dns, connector);
          EXPECT_TRUE(started) << started.error().text();
          if (!started) co_return;
          tcp_side.emplace(std::move(*started));
          nat = tcp_side->nat;
          // The packet loop in miniature: translate every TCP segment and write it back.
          asio::co_spawn(
              io,
              [&]() -> asio::awaitable<void> {
                std::vector<std::uint8_t> buffer(65536);
                // Carries the offload state of a packet from the read to the write. The parser
                // needs it to accept an unfinished checksum, and the same note goes back with the
                // rewritten packet, whose checksum is still unfinished.
                platform::PacketOffload note;
                for (;;) {
                  auto n = co_await packets.read_packet(buffer, note);
                  if (!n) co_return;
                  auto p = parse_ip_packet(std::span(buffer).first(*n), partial_checksum(note));
                  if (!p || p->transport != Transport::Tcp) continue;
                  longest_packet = std::max(longest_packet, p->length);
                  auto t = nat->translate(p->source, p->destination, p->tcp_flags, tcp_side->listener_addr);
                  // The table has no flow for this segment, so it is dropped and the loop goes on.
                  if (!t) continue;
                  // Only the bytes that belong to the IP packet are rewritten and sent, not the
                  // whole buffer.
                  auto bytes = std::span(buffer).first(p->length);
                  if (rewrite_tcp_addresses(bytes, *p, t->source, t->destination))
                    (void)co_await packets.write_packet(bytes, note);
                }
              },
              asio::detached);
          asio::co_spawn(
              io,
              [&]() -> asio::awaitable<void> {
                // Accepts a single connection, which is all that this test makes.
                auto peer = co_await echo.async_accept(use_awaitable);
                std::array<char, 16384> data{};
                for (;;) {
                  // With as_tuple the end of the stream arrives as an error code that ends the
                  // loop, not as an exception.
                  auto [ec, n] = co_await peer.async_read_some(asio::buffer(data), asio::as_tuple(use_awaitable));
                  if (ec) co_return;
                  co_await asio::async_write(peer, asio::buffer(data.data(), n), use_awaitable);
                }
              },
              asio::detached);

          tcp::socket app(io);
          co_await app.async_connect(tcp::endpoint(asio::ip::make_address("203.0.113.34"), 8080), use_awaitable);
          // Far more than one segment can carry. The repeating alphabet makes lost, repeated or
          // swapped data visible, which equal bytes would hide.
          std::string hello(300000, '\0');
          for (std::size_t i = 0; i < hello.size(); ++i) hello[i] = static_cast<char>('a' + i % 26);
          // Written while the echo is read: neither side's buffers need to hold it all.
          auto write = asio::async_write(app, asio::buffer(hello), use_awaitable);
          // The awaitable starts to run only here. It refers to hello, which stays alive because
          // this coroutine waits below for the complete echo, and that cannot arrive before
          // everything has been sent.
          asio::co_spawn(io, std::move(write), asio::detached);
          std::string echoed(hello.size(), '\0');
          co_await asio::async_read(app, asio::buffer(echoed), use_awaitable);
          EXPECT_EQ(echoed, hello);
          // Checked before the shutdown, while the connection still has its flow. All 300000 bytes
          // went through this one entry.
          EXPECT_EQ(nat->size(), 1u);
          app.shutdown(tcp::socket::shutdown_both);
          app.close();
          done = true;
          io.stop();
        },
        asio::detached);
    io.run_for(std::chrono::seconds(5));
    EXPECT_TRUE(done);
    ASSERT_EQ(connector->targets.size(), 1u);
    // The connector has to see the address the app dialed, not the listener's, which shows that
    // the original destination was recovered from the table.
    EXPECT_EQ(connector->targets.front(), Address(v4("203.0.113.34", 8080)));
    // With offload the kernel must have handed over at least one segment above 1400 bytes, or the
    // test would not have exercised that path. Without it no TCP packet may exceed the MTU.
    if (offload) EXPECT_GT(longest_packet, settings().mtu);
    else EXPECT_LE(longest_packet, settings().mtu);
  });
}

// Runs the test twice, without and with offload, each time in a new namespace.
INSTANTIATE_TEST_SUITE_P(Offload, TunTcpThroughAdapter, ::testing::Bool());

}  // namespace
}  // namespace kelvra::tun
