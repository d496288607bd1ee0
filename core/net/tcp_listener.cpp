#include "core/net/tcp_listener.hpp"

#include <chrono>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/connection_placement.hpp"
#include "core/runtime/runtime.hpp"

namespace kelvra {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::chrono::seconds kAcceptErrorPause{1};

}  // namespace

Result<TcpListener> bind_tcp_listener(asio::any_io_executor executor, const AcceptOpts& options,
                                      const tcp::endpoint& address) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  acceptor.open(address.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(address, ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (ec) return fail(io_error_from(ec));
  return TcpListener{std::move(acceptor), options};
}

asio::awaitable<Result<std::pair<tcp::socket, tcp::endpoint>>> accept_with_options(TcpListener& listener) {
  boost::system::error_code ec;
  tcp::endpoint peer;
  tcp::socket socket = co_await listener.acceptor.async_accept(peer, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));

  const int fd = socket.native_handle();
  const AcceptOpts& options = listener.options;
  ConnectOpts buffers;
  buffers.send_buffer_size = options.send_buffer_size;
  buffers.recv_buffer_size = options.recv_buffer_size;
  if (auto s = apply_socket_options(fd, peer.address().is_v6(), buffers); !s) co_return fail(std::move(s.error()));
  if (auto s = apply_stream_options(fd, options.nodelay, true, options.keepalive); !s)
    co_return fail(std::move(s.error()));
  co_return std::pair{std::move(socket), peer};
}

asio::awaitable<Status> serve_connections(tcp::acceptor listener, ConnectionHandler serve) {
  auto executor = co_await asio::this_coro::executor;
  ConnectionPlacement placement(every_worker(executor));
  for (;;) {
    // The worker is chosen first, so the socket is made on its I/O context.
    const std::size_t worker = placement.choose();
    boost::system::error_code ec;
    tcp::endpoint peer;
    tcp::socket socket = co_await listener.async_accept(placement.worker(worker), peer,
                                                        asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
    if (ec) {
      asio::steady_timer pause(executor, kAcceptErrorPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
      continue;
    }
    placement.start(worker, serve(std::move(socket), peer));
  }
}

}  // namespace kelvra
