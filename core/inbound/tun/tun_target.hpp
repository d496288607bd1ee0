// The destination that a captured flow asked for, as the rules and outbounds should see
// it: a fake address handed out by the local DNS server turns back into its name.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/common/address.hpp"
#include "core/routing/fake_dns.hpp"

namespace kelvra::tun {

// An IPv4-mapped IPv6 destination counts as its IPv4 address. A destination inside
// the fake networks whose name is still known becomes that name (trailing dots
// removed) with the same port; anything else stays the socket address.
boost::asio::awaitable<Address> resolve_tun_target(routing::FakeDns& fake_dns, SocketAddress destination);

}  // namespace kelvra::tun
