#include "core/net/tcp_listener.hpp"

#include <chrono>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/net/own_listeners.hpp"
#include "core/runtime/connection_placement.hpp"
#include "core/runtime/runtime.hpp"

namespace kelvra::net {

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

Status apply_accept_options(tcp::socket& socket, const AcceptOpts& options) {
  const int fd = socket.native_handle();
  // Only the buffer sizes of the connect options apply here: nothing is bound.
  ConnectOpts buffers;
  buffers.send_buffer_size = options.send_buffer_size;
  buffers.recv_buffer_size = options.recv_buffer_size;
  if (auto s = apply_socket_options(fd, false, buffers); !s) return s;
  // An accepted socket takes TCP_NODELAY from the listener, which never sets it: off needs no call.
  return apply_stream_options(fd, options.nodelay, false, options.keepalive);
}

asio::awaitable<Result<std::pair<tcp::socket, tcp::endpoint>>> accept_with_options(TcpListener& listener) {
  boost::system::error_code ec;
  tcp::endpoint peer;
  tcp::socket socket = co_await listener.acceptor.async_accept(peer, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(io_error_from(ec));
  if (auto s = apply_accept_options(socket, listener.options); !s) co_return fail(std::move(s.error()));
  co_return std::pair{std::move(socket), peer};
}

asio::awaitable<Status> serve_connections(TcpListener listener, ConnectionHandler serve) {
  auto executor = co_await asio::this_coro::executor;
  boost::system::error_code ec;
  const OwnListenerEntry own(listener.acceptor.local_endpoint(ec));
  auto workers = runtime::every_worker(executor);
  // The first socket or timer of an I/O context makes its reactor, which takes descriptors
  // of its own: made here, before they can run out. A failed accept still hands over an
  // (empty) socket of the chosen worker, and the pause needs a timer: made while the
  // descriptors are gone, either would throw and end the loop for good.
  for (const auto& worker : workers) tcp::socket prepared(worker);
  asio::steady_timer pause(executor);
  runtime::ConnectionPlacement placement(std::move(workers));
  for (;;) {
    // The worker is chosen first, so the socket is made on its I/O context.
    const std::size_t worker = placement.choose();
    tcp::endpoint peer;
    tcp::socket socket = co_await listener.acceptor.async_accept(placement.worker(worker), peer,
                                                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
    if (!ec && !apply_accept_options(socket, listener.options)) {
      socket.close(ec);
      ec = asio::error::invalid_argument;
    }
    if (ec) {
      pause.expires_after(kAcceptErrorPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
      continue;
    }
    placement.start(worker, serve(std::move(socket), peer));
  }
}

}  // namespace kelvra::net
