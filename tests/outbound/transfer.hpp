// Helpers of the outbound tests: a loopback echo origin, and a transfer that
// writes a payload through a stream while reading the echo back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/stream.hpp"
#include "core/crypto/random.hpp"

namespace kelvra::test {

// Echoes every connection until the client ends it. The acceptor stays open
// until the I/O context stops.
inline void start_echo_origin(boost::asio::ip::tcp::acceptor& acceptor) {
  namespace asio = boost::asio;
  auto serve = [](asio::ip::tcp::socket socket) -> asio::awaitable<void> {
    std::vector<std::uint8_t> buf(16384);
    boost::system::error_code ec;
    while (true) {
      const std::size_t n =
          co_await socket.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(socket, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
  };
  asio::co_spawn(
      acceptor.get_executor(),
      [&acceptor, serve]() -> asio::awaitable<void> {
        boost::system::error_code ec;
        while (true) {
          auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
          asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
        }
      },
      asio::detached);
}

inline std::vector<std::uint8_t> random_payload(std::size_t n) {
  std::vector<std::uint8_t> payload(n);
  crypto::random_bytes(payload);
  return payload;
}

// Writes `payload` in pieces of `piece` bytes while reading as many bytes back.
inline boost::asio::awaitable<Result<std::vector<std::uint8_t>>> echo_through(AsyncStream& stream,
                                                                              std::span<const std::uint8_t> payload,
                                                                              std::size_t piece = 16384) {
  using namespace boost::asio::experimental::awaitable_operators;
  std::vector<std::uint8_t> received(payload.size());
  auto writer = [&]() -> boost::asio::awaitable<Status> {
    std::span<const std::uint8_t> rest = payload;
    while (!rest.empty()) {
      auto n = co_await stream.write_some(rest.first(std::min(piece, rest.size())));
      if (!n) co_return fail(std::move(n.error()));
      rest = rest.subspan(*n);
    }
    co_return Status{};
  };
  auto reader = [&]() -> boost::asio::awaitable<Status> { co_return co_await read_exact(stream, received); };
  auto [wrote, read] = co_await (writer() && reader());
  if (!wrote) co_return fail(std::move(wrote.error()));
  if (!read) co_return fail(std::move(read.error()));
  co_return received;
}

}  // namespace kelvra::test
