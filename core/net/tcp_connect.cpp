#include "core/net/tcp_connect.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/timeout.hpp"
#include "core/net/socket_deadline.hpp"

namespace kelvra::net {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

boost::system::error_code system_error(int value) { return {value, asio::error::get_system_category()}; }

// What a finished non-blocking connect ended with.
Status connect_outcome(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) return fail(io_error_from(system_error(error)));
  return Status{};
}

// Where a non-blocking connect stands: still under way, connected, or finished with an
// error (read from SO_ERROR). A wake-up for writability alone does not prove it.
enum class Handshake : std::uint8_t { UnderWay, Connected, Failed };

Handshake handshake_state(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  if (::poll(&writable, 1, 0) != 1) return Handshake::UnderWay;
  // Writable without an error or a hang-up: connected, no SO_ERROR to read.
  return (writable.revents & (POLLERR | POLLHUP)) != 0 ? Handshake::Failed : Handshake::Connected;
}

// Starts a non-blocking connect and says whether it has finished: true when connected,
// false while the handshake is still under way. On loopback the handshake is done inside
// connect() itself, so the outcome is known without the I/O context, a timer or a
// registration for writability.
Result<bool> start_connect(tcp::socket& socket, const tcp::endpoint& target) {
  boost::system::error_code ec;
  socket.native_non_blocking(true, ec);
  if (ec) return fail(io_error_from(ec));
  const int fd = socket.native_handle();
  if (::connect(fd, target.data(), static_cast<socklen_t>(target.size())) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return fail(io_error_from(system_error(errno)));
  const Handshake state = handshake_state(fd);
  if (state == Handshake::UnderWay) return false;
  if (state == Handshake::Failed)
    if (auto finished = connect_outcome(fd); !finished) return fail(std::move(finished.error()));
  return true;
}

// Connects `target` under `limit` when one is given: a TimedOut error when it passed first.
asio::awaitable<Result<tcp::socket>> connect_tcp(tcp::endpoint target, const ConnectOpts& options,
                                                 std::optional<std::chrono::steady_clock::duration> limit) {
  const auto this_executor = co_await asio::this_coro::executor;
  tcp::socket socket(this_executor);
  boost::system::error_code ec;
  socket.open(target.protocol(), ec);
  if (ec) co_return fail(io_error_from(ec));
  const int fd = socket.native_handle();

  if (options.interface_index && !target.address().is_loopback())
    if (auto pinned = bind_socket_to_interface(fd, *options.interface_index); !pinned)
      co_return fail(std::move(pinned.error()));
  if (auto applied = apply_socket_options(fd, target.address().is_v6(), options); !applied)
    co_return fail(std::move(applied.error()));

  auto started = start_connect(socket, target);
  if (!started) co_return fail(std::move(started.error()));
  if (!*started) {
    std::optional<SocketDeadline> deadline;
    if (limit) deadline.emplace(socket, *limit);
    Handshake state = Handshake::UnderWay;
    do {
      co_await socket.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted && deadline && deadline->passed()) co_return fail(timed_out_error());
      if (ec) co_return fail(io_error_from(ec));
      state = handshake_state(fd);
    } while (state == Handshake::UnderWay);
    if (state == Handshake::Failed)
      if (auto finished = connect_outcome(fd); !finished) co_return fail(std::move(finished.error()));
  }

  if (auto tuned = apply_stream_options(fd, options.nodelay, false, options.keepalive); !tuned)
    co_return fail(std::move(tuned.error()));
  co_return std::move(socket);
}

}  // namespace

asio::awaitable<Result<tcp::socket>> connect_tcp_with_options(tcp::endpoint target, const ConnectOpts& options) {
  co_return co_await connect_tcp(std::move(target), options, std::nullopt);
}

asio::awaitable<Result<tcp::socket>> connect_by_name(const DnsContext& dns, const Address& target,
                                                     const ConnectOpts& options) {
  if (const auto* socket_address = std::get_if<SocketAddress>(&target))
    co_return co_await connect_tcp_with_options(socket_address->tcp(), options);

  const auto& name = std::get<DomainName>(target);
  auto answer = co_await secure_resolve(dns, name.host);
  if (!answer || answer->empty()) answer = co_await bare_resolve(dns, name.host);
  if (!answer) co_return fail(std::move(answer.error()));

  const auto& ips = *answer;
  auto chosen = std::ranges::find_if(ips, [](const auto& ip) { return ip.is_v4(); });
  if (chosen == ips.end()) chosen = ips.begin();
  if (chosen == ips.end()) co_return fail(io_other("[DNS]look up " + name.host + " failed,no found ip"));
  co_return co_await connect_tcp_with_options(tcp::endpoint(*chosen, name.port), options);
}

asio::awaitable<Result<tcp::socket>> connect_by_name_within(const DnsContext& dns, const Address& target,
                                                            const ConnectOpts& options,
                                                            std::chrono::steady_clock::duration limit) {
  if (const auto* socket_address = std::get_if<SocketAddress>(&target))
    co_return co_await connect_tcp(socket_address->tcp(), options, limit);
  auto connecting = with_timeout(limit, connect_by_name(dns, target, options));
  co_return co_await std::move(connecting);
}

}  // namespace kelvra::net
