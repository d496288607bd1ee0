/*
 * Two ways to open DNS sockets behind one interface: one leaves routing to the operating system,
 * the other applies a fixed set of connect options. Both run the TCP connect under with_timeout
 * and bind UDP sockets at once, without waiting. Failures come back as Result values.
 */
#include "core/dns/socket_provider.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/timeout.hpp"
#include "core/net/tcp_connect.hpp"
#include "core/net/udp_socket.hpp"

namespace kelvra::dns {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

// The socket uses the executor of the awaiting coroutine. It is not opened first, because
// async_connect opens a closed socket with the protocol of the endpoint.
asio::awaitable<Result<tcp::socket>> plain_connect(tcp::endpoint server) {
  const auto this_executor = co_await asio::this_coro::executor;
  tcp::socket socket(this_executor);
  auto [ec] = co_await socket.async_connect(server, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(io_error_from(ec));
  co_return std::move(socket);
}

class PlainSocketProvider final : public SocketProvider {
 public:
  asio::awaitable<Result<tcp::socket>> connect_tcp(tcp::endpoint server, std::chrono::milliseconds timeout) override {
    co_return co_await with_timeout(timeout, plain_connect(server));
  }

  Result<udp::socket> bind_udp(const asio::any_io_executor& executor, udp::endpoint local, udp::endpoint) override {
    udp::socket socket(executor);
    boost::system::error_code ec;
    // Opening comes before binding and takes the family from `local`, so an IPv6 local endpoint
    // gives an IPv6 socket. One error code serves both steps.
    socket.open(local.protocol(), ec);
    if (!ec) socket.bind(local, ec);
    if (ec) return fail(io_error_from(ec));
    return socket;
  }
};

class PinnedSocketProvider final : public SocketProvider {
 public:
  explicit PinnedSocketProvider(net::ConnectOpts options) : options_(std::move(options)) {}

  // The body starts only when awaited and reads options_ through `this`, so the provider must
  // still be alive then.
  asio::awaitable<Result<tcp::socket>> connect_tcp(tcp::endpoint server, std::chrono::milliseconds timeout) override {
    co_return co_await with_timeout(timeout, net::connect_tcp_with_options(server, options_));
  }

  Result<udp::socket> bind_udp(const asio::any_io_executor& executor, udp::endpoint local,
                               udp::endpoint server) override {
    if (!server.address().is_loopback()) return net::bind_udp_with_options(executor, local, options_);
    // Works on a copy, so that later sockets for other servers keep the interface.
    net::ConnectOpts unpinned = options_;
    unpinned.interface_index.reset();  // a pinned socket cannot reach loopback
    return net::bind_udp_with_options(executor, local, unpinned);
  }

 private:
  net::ConnectOpts options_;
};

}  // namespace

std::shared_ptr<SocketProvider> pinned_socket_provider(net::ConnectOpts options) {
  return std::make_shared<PinnedSocketProvider>(std::move(options));
}

std::shared_ptr<SocketProvider> plain_socket_provider() {
  // Every caller shares this one instance, which has no fields of its own.
  static auto provider = std::make_shared<PlainSocketProvider>();
  return provider;
}

}  // namespace kelvra::dns
