/*
 * Opens UDP sockets in layers: a shared step opens, binds and turns path-MTU discovery on, the
 * local-address form adds interface pinning, and the peer form picks a local address and delegates
 * to it. Listeners stop after the shared step.
 */
#include "core/net/udp_socket.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

namespace kelvra::net {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

void enable_path_mtu_discovery(int fd, bool ipv6) {
  int value = IP_PMTUDISC_DO;
  // The IPv6 option is tried only once the IPv4 one was accepted. With discovery forced on, Linux
  // refuses a datagram larger than the known path MTU instead of fragmenting it.
  if (setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &value, sizeof value) == 0 && ipv6) {
    value = IPV6_PMTUDISC_DO;
    setsockopt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &value, sizeof value);
  }
}

Result<udp::socket> open_and_bind(asio::any_io_executor executor, const udp::endpoint& local) {
  udp::socket socket(executor);
  boost::system::error_code ec;
  socket.open(local.protocol(), ec);
  if (!ec) socket.bind(local, ec);
  if (ec) return fail(io_error_from(ec));
  enable_path_mtu_discovery(socket.native_handle(), local.address().is_v6());
  return socket;
}

}  // namespace

Result<udp::socket> bind_udp_with_options(asio::any_io_executor executor, const udp::endpoint& local,
                                          const ConnectOpts& options) {
  auto socket = open_and_bind(std::move(executor), local);
  if (!socket) return socket;
  // If pinning fails, the bound socket is destroyed on return, so no unpinned socket reaches the
  // caller.
  if (options.interface_index && !local.address().is_loopback())
    if (auto pinned = bind_socket_to_interface(socket->native_handle(), *options.interface_index); !pinned)
      return fail(std::move(pinned.error()));
  return socket;
}

Result<udp::socket> bind_outbound_udp_socket(asio::any_io_executor executor, const asio::ip::address& peer,
                                             const ConnectOpts& options) {
  const bool v6 = peer.is_v6();
  asio::ip::address local =
      v6 ? asio::ip::address(asio::ip::address_v6::any()) : asio::ip::address(asio::ip::address_v4::any());
  // Loopback comes before the configured bind address: the loopback local address chosen here is
  // also what makes bind_udp_with_options skip the pinning.
  if (peer.is_loopback())
    local =
        v6 ? asio::ip::address(asio::ip::address_v6::loopback()) : asio::ip::address(asio::ip::address_v4::loopback());
  else if (options.bind_addr && options.bind_addr->is_v6() == v6) local = *options.bind_addr;
  return bind_udp_with_options(std::move(executor), udp::endpoint(local, 0), options);
}

Result<udp::socket> bind_udp_listener(asio::any_io_executor executor, const AcceptOpts&, const udp::endpoint& local) {
  return open_and_bind(std::move(executor), local);
}

}  // namespace kelvra::net
