/*
 * Opens loopback connections and checks that an echo peer returns what was sent. echo_transfer
 * works on a stream that is already open; echo_through_link parses a link, connects through it,
 * runs echo_transfer on the result and shuts it down, all within run_test_coroutine. Errors travel
 * as values, and the first one found is returned.
 */
#include "tests/support/tls_test_io.hpp"

#include "core/net/tcp_stream.hpp"
#include "core/outbound/connect_outbound.hpp"
#include "core/outbound/server_link.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

namespace kelvra::test {

boost::asio::awaitable<Result<StreamPtr>> connect_loopback(std::uint16_t port) {
  namespace asio = boost::asio;
  const auto this_executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(this_executor);
  boost::system::error_code ec;
  co_await socket.async_connect({asio::ip::address_v4::loopback(), port},
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  // ec is not looked at again, so a socket that refuses the option is still used.
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  co_return std::make_unique<net::TcpStream>(std::move(socket));
}

}  // namespace kelvra::test

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <random>

namespace kelvra::test {

boost::asio::awaitable<Status> echo_transfer(AsyncStream& stream, std::size_t size, std::size_t chunk) {
  using namespace boost::asio::experimental::awaitable_operators;
  std::vector<std::uint8_t> sent(size);
  // Seeding with the size gives the same bytes on each run of that size, so a mismatch can be
  // repeated.
  std::mt19937 rng(size);
  for (auto& b : sent) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> received(size);
  auto writer = [&]() -> boost::asio::awaitable<Status> {
    for (std::size_t at = 0; at < size;) {
      // write_some may take less than it was offered, so `at` moves by the count it reports. With
      // size 10000 and chunk 4096, full writes are 4096, 4096 and 1808 bytes.
      auto n = co_await stream.write_some(std::span(sent).subspan(at, std::min(chunk, size - at)));
      if (!n) co_return fail(n.error());
      at += *n;
    }
    co_return co_await stream.flush();
  };
  auto reader = [&]() -> boost::asio::awaitable<Status> { co_return co_await read_exact(stream, received); };
  // Both sides must run together: an echo peer stops reading once its replies fill the buffers and
  // nobody drains them. A returned error is not an exception, so it does not cancel the other
  // side; both are awaited before either result is checked.
  auto [w, r] = co_await (writer() && reader());
  if (!w) co_return fail(w.error());
  if (!r) co_return fail(r.error());
  if (received != sent) co_return fail(io_other("echoed bytes differ"));
  co_return Status{};
}

}  // namespace kelvra::test

namespace kelvra::test {

Status echo_through_link(const std::string& link, std::uint16_t origin_port) {
  auto settings = outbound::parse_server_link(link);
  if (!settings) return fail(settings.error());
  net::DnsContext dns;
  net::ConnectOpts opts;
  auto result = run_test_coroutine([&](boost::asio::io_context&) -> boost::asio::awaitable<Result<int>> {
    const outbound::OutboundEnv env{dns, opts};
    const Address origin{SocketAddress{boost::asio::ip::address_v4::loopback(), origin_port}};
    auto stream = co_await outbound::connect_outbound(env, *settings, origin);
    if (!stream) co_return fail(stream.error());
    if (auto s = co_await echo_transfer(**stream, 1 << 20, (*stream)->relay_buffer_size()); !s)
      co_return fail(s.error());
    if (auto s = co_await (*stream)->shutdown(); !s) co_return fail(s.error());
    co_return 0;
  });
  if (!result) return fail(result.error());
  return {};
}

}  // namespace kelvra::test
