#include "core/inbound/tun/tun_tcp.hpp"

#include <sys/socket.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/common/stream.hpp"
#include "core/inbound/tun/tun_target.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/proxy/connection_log.hpp"
#include "core/proxy/relay.hpp"
#include "core/runtime/connection_placement.hpp"
#include "core/runtime/sleep.hpp"

namespace kelvra::tun {

namespace asio = boost::asio;

namespace {

// Only segments the packet loop writes into the adapter may reach the inner listener.
Status bind_to_device(asio::ip::tcp::acceptor& acceptor, const std::string& device) {
  if (device.empty()) return {};
  if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_BINDTODEVICE, device.data(),
                   static_cast<socklen_t>(device.size())) != 0)
    return fail(io_error_from(std::error_code(errno, std::system_category())));
  return {};
}

// The executor under any strands: a task spawned on it gets a strand of its own instead of
// one nested in (and so running one at a time with) the spawning task's.
asio::any_io_executor unstranded(asio::any_io_executor executor) {
  while (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>())
    executor = strand->get_inner_executor();
  return executor;
}

// Marks the flow closed however the connection task ends.
struct ClosedMark {
  std::shared_ptr<NatTable> nat;
  SocketAddress fake;
  ~ClosedMark() { nat->mark_closed(fake); }
};

}  // namespace

asio::awaitable<Result<TunTcp>> start_tun_tcp(TunTcpSettings settings, std::shared_ptr<routing::FakeDns> fake_dns,
                                              std::shared_ptr<proxy::TargetConnector> connector) {
  auto nat = NatTable::create(tun_free_addresses(settings.adapter_address, settings.prefix_length), settings.limits);
  if (!nat) co_return fail(std::move(nat).error());

  auto executor = co_await asio::this_coro::executor;
  std::optional<net::TcpListener> listener;
  for (int attempt = 0; attempt < settings.bind_attempts; ++attempt) {
    auto bound =
        net::bind_tcp_listener(executor, settings.accept_options, asio::ip::tcp::endpoint(settings.adapter_address, 0));
    if (bound && bind_to_device(bound->acceptor, settings.device_name)) {
      listener.emplace(std::move(*bound));
      break;
    }
    co_await runtime::sleep_for(settings.bind_retry_pause);
  }
  if (!listener) co_return fail(make_error(TunErrorKind::BindListener));

  boost::system::error_code ec;
  const auto local = listener->acceptor.local_endpoint(ec);
  if (ec) co_return fail(make_error(TunErrorKind::BindListener));
  TunTcp out{.nat = *nat, .listener_addr = SocketAddress::from(local), .accept_loop = {}};
  out.accept_loop = runtime::spawn(
      executor, tun_tcp_accept_loop(std::move(*listener), *nat, std::move(fake_dns), std::move(connector)));
  co_return out;
}

asio::awaitable<void> tun_tcp_accept_loop(net::TcpListener listener, std::shared_ptr<NatTable> nat,
                                          std::shared_ptr<routing::FakeDns> fake_dns,
                                          std::shared_ptr<proxy::TargetConnector> connector) {
  const auto this_executor = co_await asio::this_coro::executor;
  // Connections run side by side with each other and with the packet loop; the loop's
  // end (the run stopping) ends every connection it accepted.
  runtime::ConnectionPlacement connections({unstranded(this_executor)});
  for (;;) {
    auto accepted = co_await net::accept_with_options(listener);
    if (!accepted) {
      if (accepted.error().is(IoErrorKind::Interrupted)) co_return;
      co_await runtime::sleep_for(std::chrono::seconds(1));
      continue;
    }
    auto& [socket, endpoint] = *accepted;
    const auto peer = SocketAddress::from(endpoint);
    auto entry = nat->accept(peer);
    if (!entry) continue;  // not a translated flow: the socket closes here
    connections.start(0,
                      handle_tun_tcp_connection(std::move(socket), peer, entry->destination, nat, fake_dns, connector));
  }
}

asio::awaitable<void> handle_tun_tcp_connection(asio::ip::tcp::socket client, SocketAddress peer,
                                                SocketAddress requested, std::shared_ptr<NatTable> nat,
                                                std::shared_ptr<routing::FakeDns> fake_dns,
                                                std::shared_ptr<proxy::TargetConnector> connector) {
  ClosedMark closed{nat, peer};
  try {
    const Address target = co_await resolve_tun_target(*fake_dns, requested);
    auto outbound = co_await connector->connect(target);
    if (!outbound) co_return;  // the client socket closes with this frame
    proxy::ConnectionLog log("tun", peer.tcp());
    log.placed(outbound->placement.get());
    net::TcpStream stream(std::move(client));
    auto relay = proxy::relay_tcp(stream, std::move(*outbound), log.totals());
    Status relayed = co_await std::move(relay);
    log.ended(relayed);
  } catch (...) {
    // One connection's failure ends that connection only.
  }
}

}  // namespace kelvra::tun
