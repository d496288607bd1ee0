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

using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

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
    spawn_detached(executor, std::move(connection));
  }
}

// Another socket listening on `listener`'s address in the same port group, waited on by
// `worker`'s I/O context. The kernel hands each new connection to one socket of the group,
// so one connection wakes one worker.
Result<tcp::acceptor> group_member_on(const asio::any_io_executor& worker, tcp::acceptor& listener) {
  boost::system::error_code ec;
  const tcp::endpoint local = listener.local_endpoint(ec);
  if (ec) return fail(io_error_from(ec));
  tcp::acceptor acceptor(worker);
  acceptor.open(local.protocol(), ec);
  if (!ec && local.address().is_v6()) {
    asio::ip::v6_only v6_only;
    listener.get_option(v6_only, ec);
    if (!ec) acceptor.set_option(v6_only, ec);
  }
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.set_option(ReusePort(true), ec);
  if (!ec) acceptor.bind(local, ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (ec) return fail(io_error_from(ec));
  return acceptor;
}

// Another descriptor for the listening socket itself, waited on by `worker`'s I/O context:
// every worker wakes for each connection and one of them gets it.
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

// One acceptor per worker for `listener`'s address: `listener` itself, moved to the first
// worker, and group members on the others. `listener` was bound without port sharing, so
// another run still finds the address in use; only then is it opened to the group. Where
// the group cannot be made, the workers share descriptors of `listener` instead.
Result<std::vector<tcp::acceptor>> acceptors_for(const std::vector<asio::any_io_executor>& workers,
                                                 tcp::acceptor& listener) {
  std::vector<tcp::acceptor> acceptors;
  boost::system::error_code ec;
  listener.set_option(ReusePort(true), ec);
  for (std::size_t i = 1; !ec && i < workers.size(); ++i) {
    auto member = group_member_on(workers[i], listener);
    if (!member) break;
    acceptors.push_back(std::move(*member));
  }
  if (!ec && acceptors.size() + 1 == workers.size()) {
    auto first = duplicate_on(workers.front(), listener);
    if (!first) return fail(std::move(first.error()));
    acceptors.insert(acceptors.begin(), std::move(*first));
    return acceptors;
  }
  acceptors.clear();
  listener.set_option(ReusePort(false), ec);  // no group: nobody else may join the address
  for (const auto& worker : workers) {
    auto acceptor = duplicate_on(worker, listener);
    if (!acceptor) return fail(std::move(acceptor.error()));
    acceptors.push_back(std::move(*acceptor));
  }
  return acceptors;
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
  const auto workers = every_worker(executor);
  auto acceptors = acceptors_for(workers, listener);
  if (!acceptors) co_return fail(std::move(acceptors.error()));
  // The workers' descriptors keep the socket listening.
  boost::system::error_code ignored;
  listener.close(ignored);
  std::vector<asio::awaitable<Status>> loops;
  for (std::size_t i = 0; i < workers.size(); ++i)
    loops.push_back(asio::co_spawn(workers[i], accept_on_worker(std::move((*acceptors)[i]), serve),
                                   asio::use_awaitable));
  auto outcome = co_await first_of(std::move(loops));
  co_return outcome.status;
}

}  // namespace kelvra
