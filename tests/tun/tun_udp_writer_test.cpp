/*
 * Checks which source address a TUN client sees on its UDP answers. The writer is told of a fake
 * destination for the client before any answer is sent, then turns each accepted send into an IP
 * packet on a channel. The test reads those packets back and parses them, so it judges the headers
 * themselves.
 */
#include "core/inbound/tun/tun_udp_writer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/inbound/tun/ip_packet.hpp"
#include "tests/tun/packet_builder.hpp"

namespace kelvra::tun {
namespace {

namespace asio = boost::asio;
using test::v4;

TEST(TunUdpWriter, AnswersToAFakeDestinationComeFromIt) {
  asio::io_context io;
  auto [tx, rx] = runtime::make_channel<Packet>(io.get_executor(), kReplyQueueLength);
  TunUdpWriter writer(tx);
  const auto client = v4("10.10.0.10", 51000);
  writer.note_fake_destination(client.udp(), v4("198.18.0.5", 443));

  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        const std::vector<std::uint8_t> payload = {1, 2, 3};
        const Address from_server = v4("203.0.113.9", 443);
        const Address other_port = v4("203.0.113.9", 8443);
        const Address named = DomainName{"web.test", 443};
        EXPECT_TRUE(co_await writer.send_to(client.udp(), from_server, payload));
        EXPECT_TRUE(co_await writer.send_to(client.udp(), other_port, payload));
        auto refused = co_await writer.send_to(client.udp(), named, payload);
        EXPECT_FALSE(refused);
        if (!refused) {
          EXPECT_EQ(refused.error().text(), "tun destination must not be an domain name address");
        }

        auto first = co_await rx.receive();
        auto second = co_await rx.receive();
        EXPECT_TRUE(first && second);
        if (first && second) {
          EXPECT_EQ(parse_ip_packet(*first)->source, v4("198.18.0.5", 443));
          EXPECT_EQ(parse_ip_packet(*first)->destination, client);
          EXPECT_EQ(parse_ip_packet(*second)->source, v4("203.0.113.9", 8443));
        }
        done = true;
      },
      asio::detached);
  // The time limit ends a stuck receive. The coroutine is detached, so `done` is what reveals that
  // it hung or threw.
  io.run_for(std::chrono::seconds(2));
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace kelvra::tun
