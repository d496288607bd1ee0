#include "core/inbound/socks/socks5_udp_relay.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/proxy/udp/udp_association.hpp"
#include "core/runtime/first_of.hpp"
#include "core/runtime/sleep.hpp"

namespace kelvra::socks {

namespace asio = boost::asio;
using asio::redirect_error;
using asio::use_awaitable;
using asio::ip::udp;

UdpAssociateRegistry::UdpAssociateRegistry(asio::any_io_executor executor) : released_(std::move(executor), 64) {}

std::shared_ptr<void> UdpAssociateRegistry::open(const asio::ip::address& client) {
  {
    std::lock_guard lock(mutex_);
    ++open_[client];
  }
  // The release is announced from a handler of the channel's executor: the guard may be
  // dropped with a task frame while the contexts shut down, when the channel must not be
  // touched any more.
  return std::shared_ptr<void>(nullptr, [self = shared_from_this(), client](void*) {
    bool last = false;
    {
      std::lock_guard lock(self->mutex_);
      if (--self->open_[client] == 0) {
        self->open_.erase(client);
        last = true;
      }
    }
    if (last)
      asio::post(self->released_.get_executor(),
                 [self, client] { self->released_.try_send(boost::system::error_code{}, client); });
  });
}

bool UdpAssociateRegistry::is_open(const asio::ip::address& client) const {
  std::lock_guard lock(mutex_);
  return open_.contains(client);
}

asio::awaitable<Status> Socks5UdpWriter::send_to(udp::endpoint client, const Address& source,
                                                 std::span<const std::uint8_t> payload) {
  Address written = source;
  if (auto* socket = std::get_if<SocketAddress>(&written);
      socket && socket->ip.is_v6() && socket->ip.to_v6().is_v4_mapped())
    socket->ip = asio::ip::make_address_v4(asio::ip::v4_mapped, socket->ip.to_v6());
  std::vector<std::uint8_t> datagram;
  datagram.reserve(3 + serialized_length(written) + payload.size());
  datagram.insert(datagram.end(), {0x00, 0x00, 0x00});
  if (auto s = write_address(written, datagram); !s) co_return s;
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  // Many associations answer at once while the relay receives on the same socket: one
  // non-blocking send each, which needs no strand; a full send buffer loses the answer.
  boost::system::error_code ec;
  socket_->send_to(asio::buffer(datagram), client, 0, ec);
  if (ec) co_return fail(io_error_from(ec));
  co_return Status{};
}

namespace {

asio::awaitable<Status> receive_loop(Socks5UdpRelayConfig& config, proxy::UdpAssociationManager& manager) {
  std::vector<std::uint8_t> buffer(65536);
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    udp::endpoint client;
    boost::system::error_code ec;
    std::size_t n =
        co_await config.socket->async_receive_from(asio::buffer(buffer), client, redirect_error(use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return fail(io_error_from(ec));
      co_await runtime::sleep_for(std::chrono::seconds(1));
      continue;
    }
    if (!config.registry->is_open(client.address())) continue;  // no control connection
    MemoryStream datagram(executor, std::span(buffer).first(n));
    auto header = co_await read_udp_request_header(datagram);
    if (!header || header->fragment != 0) continue;
    auto payload = datagram.remaining();
    (void)manager.send_to(client, std::move(header->address),
                          std::vector<std::uint8_t>(payload.begin(), payload.end()));
  }
}

// A released address ends the associations of every client IP that holds no control
// connection now, so a release lost to a full channel is made up at the next one, and an IP
// that opened a new control connection meanwhile keeps its associations.
asio::awaitable<Status> released_loop(UdpAssociateRegistry& registry, proxy::UdpAssociationManager& manager) {
  for (;;) {
    boost::system::error_code ec;
    const auto released = co_await registry.released().async_receive(redirect_error(use_awaitable, ec));
    if (ec) co_return fail(io_error_from(ec));
    (void)released;
    manager.remove_clients([&](const asio::ip::address& client) { return !registry.is_open(client); });
  }
}

}  // namespace

asio::awaitable<Status> run_socks5_udp_relay(Socks5UdpRelayConfig config) {
  auto executor = co_await asio::this_coro::executor;
  boost::system::error_code ec;
  config.socket->non_blocking(true, ec);  // for the writer's sends
  if (!config.registry) config.registry = std::make_shared<UdpAssociateRegistry>(executor);
  proxy::UdpAssociationManager manager(config.context, config.focus, std::make_shared<Socks5UdpWriter>(config.socket),
                                       executor, config.expiry, config.capacity);
  std::vector<asio::awaitable<Status>> loops;
  loops.push_back(receive_loop(config, manager));
  loops.push_back(manager.run_expiry());
  loops.push_back(manager.run_keep_alive());
  loops.push_back(released_loop(*config.registry, manager));
  auto outcome = co_await runtime::first_of(std::move(loops));
  co_return outcome.status;
}

}  // namespace kelvra::socks
