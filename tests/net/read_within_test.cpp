#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "core/common/stream.hpp"
#include "core/net/tcp_stream.hpp"
#include "tests/support/io_test.hpp"

namespace kelvra {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// A read with a time limit on a TCP stream: what the peer did decides the outcome, and a
// read that timed out leaves the stream usable with nothing lost.
TEST(ReadSomeWithin, OutcomesOnATcpStream) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket peer(io);
  peer.connect(acceptor.local_endpoint());
  net::TcpStream stream(acceptor.accept());
  std::array<std::uint8_t, 16> buffer{};

  test::run_io_test(io, [&]() -> asio::awaitable<void> {
    // Nothing arrives: a TimedOut error once the limit has passed.
    const auto started = std::chrono::steady_clock::now();
    auto quiet = co_await stream.read_some_within(buffer, 50ms);
    CO_ASSERT(!quiet);
    EXPECT_TRUE(quiet.error().is(IoErrorKind::TimedOut));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);

    // Data already there, and data that arrives while waiting.
    asio::write(peer, asio::buffer("ab", 2));
    auto ready = co_await stream.read_some_within(buffer, 1s);
    CO_ASSERT(ready);
    EXPECT_EQ(*ready, 2u);
    asio::steady_timer later(io, 20ms);
    later.async_wait([&](auto) { asio::write(peer, asio::buffer("c", 1)); });
    auto arrived = co_await stream.read_some_within(buffer, 1s);
    CO_ASSERT(arrived);
    EXPECT_EQ(*arrived, 1u);
    EXPECT_EQ(buffer[0], 'c');

    // The limit of a finished read does not cancel later ones.
    auto short_wait = co_await stream.read_some_within(buffer, 1ms);
    EXPECT_FALSE(short_wait);
    asio::steady_timer pause(io, 30ms);
    co_await pause.async_wait(asio::use_awaitable);
    asio::write(peer, asio::buffer("d", 1));
    auto plain = co_await stream.read_some(buffer);
    CO_ASSERT(plain);
    EXPECT_EQ(*plain, 1u);

    // The peer's end of stream.
    peer.shutdown(tcp::socket::shutdown_send);
    auto ended = co_await stream.read_some_within(buffer, 1s);
    CO_ASSERT(ended);
    EXPECT_EQ(*ended, 0u);
  }());
}

}  // namespace
}  // namespace kelvra
