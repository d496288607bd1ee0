// Running one coroutine of a TLS test to its end on a private io_context.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/error.hpp"
#include "core/common/stream.hpp"
#include "core/net/tcp_stream.hpp"
#include "tests/support/async.hpp"

namespace kelvra::test {

// Runs `make(io)`'s awaitable (returning Result<T>) for at most `limit`; a run that does
// not finish gives an error "test timed out".
template <class Make>
auto run_test_coroutine(Make make, std::chrono::seconds limit = std::chrono::seconds(20)) {
  boost::asio::io_context io;
  using R = typename decltype(make(io))::value_type;
  try {
    return run_on(io, make(io), limit);
  } catch (const TaskTimedOut&) {
    return R(fail(io_other("test timed out")));
  }
}

// Connects a TcpStream to 127.0.0.1:`port`.
boost::asio::awaitable<Result<StreamPtr>> connect_loopback(std::uint16_t port);

}  // namespace kelvra::test

namespace kelvra::test {

// Writes `size` pseudo-random bytes to `stream` (in writes of up to `chunk` bytes)
// while reading the same number of bytes back (an echo peer), and checks they match.
boost::asio::awaitable<Status> echo_transfer(AsyncStream& stream, std::size_t size, std::size_t chunk = 16384);

// A whole connect through the server link `link` (connect_outbound) to the echo origin on
// 127.0.0.1:`origin_port`: 1 MiB each way, then the send direction is shut down.
Status echo_through_link(const std::string& link, std::uint16_t origin_port);

}  // namespace kelvra::test
