/*
 * Gives a captured flow's destination its name back when it has one, and otherwise falls back to
 * the socket address.
 */
#include "core/inbound/tun/tun_target.hpp"

#include "core/routing/route.hpp"

namespace kelvra::tun {

namespace ip = boost::asio::ip;

namespace {

bool in_fake_network(const routing::FakeDns& fake_dns, const ip::address& address) {
  if (address.is_v4()) return fake_dns.ipv4_net().contains(address.to_v4().to_bytes());
  return fake_dns.ipv6_net().contains(address.to_v6().to_bytes());
}

}  // namespace

boost::asio::awaitable<Address> resolve_tun_target(routing::FakeDns& fake_dns, SocketAddress destination) {
  if (destination.ip.is_v6() && destination.ip.to_v6().is_v4_mapped())
    destination.ip = ip::make_address_v4(ip::v4_mapped, destination.ip.to_v6());
  if (!in_fake_network(fake_dns, destination.ip)) co_return destination;
  auto name = co_await routing::reverse_fake_lookup(fake_dns, destination.ip);
  if (!name) co_return destination;
  while (!name->empty() && name->back() == '.') name->pop_back();
  // A name made only of dots is empty by now, so the address is kept.
  if (name->empty()) co_return destination;
  co_return DomainName{std::move(*name), destination.port};
}

}  // namespace kelvra::tun
