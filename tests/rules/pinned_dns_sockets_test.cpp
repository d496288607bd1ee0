#include "core/app/pinned_dns_sockets.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::make_address;

// An interface index that no host has: pinning to it always fails, so a socket that works
// was not pinned.
ConnectOpts pinned_to_nowhere() {
  ConnectOpts options;
  options.interface_index = 0x7FFFFFF0u;
  return options;
}

TEST(PinnedDnsSockets, LoopbackNameServersAreNeverPinned) {
  asio::io_context io;
  auto sockets = pinned_dns_sockets(pinned_to_nowhere());
  const asio::ip::udp::endpoint any(make_address("0.0.0.0"), 0);

  auto to_loopback = sockets->bind_udp(io.get_executor(), any, {make_address("127.0.0.1"), 53});
  EXPECT_TRUE(to_loopback) << to_loopback.error().text();
  auto to_remote = sockets->bind_udp(io.get_executor(), any, {make_address("192.0.2.53"), 53});
  EXPECT_FALSE(to_remote);  // the pin was attempted (and cannot succeed)

  asio::ip::tcp::acceptor listener(io, {make_address("127.0.0.1"), 0});
  std::string failure = "not run";
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto socket = co_await sockets->connect_tcp(listener.local_endpoint(), std::chrono::seconds(5));
        failure = socket ? "" : socket.error().text();
      },
      asio::detached);
  io.run();
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace kelvra
