#include "core/net/tcp_listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/first_of.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/task.hpp"

namespace kelvra {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::chrono::seconds kAcceptErrorPause{1};

// One worker's accepting: `acceptor` is this worker's descriptor of the listening socket.
asio::awaitable<Status> accept_on_worker(tcp::acceptor acceptor, ConnectionHandler serve) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    boost::system::error_code ec;
    tcp::endpoint peer;
    tcp::socket socket = co_await acceptor.async_accept(peer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
    if (ec) {
      asio::steady_timer pause(executor, kAcceptErrorPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
      continue;
    }
    auto connection = serve(std::move(socket), peer);
    spawn(executor, std::move(connection)).detach();
  }
}

// Another descriptor for the listening socket, waited on by `worker`'s I/O context.
Result<tcp::acceptor> duplicate_on(const asio::any_io_executor& worker, tcp::acceptor& listener) {
  boost::system::error_code ec;
  const tcp::endpoint local = listener.local_endpoint(ec);
  if (ec) return fail(io_error_from(ec));
  const int fd = ::dup(listener.native_handle());
  if (fd < 0) return fail(io_error_from(boost::system::error_code(errno, boost::system::system_category())));
  tcp::acceptor acceptor(worker);
  acceptor.assign(local.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return fail(io_error_from(ec));
  }
  return acceptor;
}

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
  std::vector<asio::awaitable<Status>> loops;
  for (const auto& worker : every_worker(executor)) {
    auto acceptor = duplicate_on(worker, listener);
    if (!acceptor) co_return fail(std::move(acceptor.error()));
    loops.push_back(asio::co_spawn(worker, accept_on_worker(std::move(*acceptor), serve), asio::use_awaitable));
  }
  // The workers' descriptors keep the socket listening.
  boost::system::error_code ignored;
  listener.close(ignored);
  auto outcome = co_await first_of(std::move(loops));
  co_return outcome.status;
}

}  // namespace kelvra
