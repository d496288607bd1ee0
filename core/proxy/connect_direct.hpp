// The direct branch of connect by rule: the destination itself, through the physical
// interface, with names looked up on the plain resolver only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/net/dns_context.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra::proxy {

// A socket address is connected once. A name is looked up with `bare_resolve` (its failure
// is returned as it is); the first IPv4 address of the answer, else the first IPv6 address,
// is connected once. An answer without any address fails with
// "[DNS]look up <name> failed,no found ip". No time limit of its own.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_direct(const net::DnsContext& dns,
                                                                            const Address& target,
                                                                            const net::ConnectOpts& options);

}  // namespace kelvra::proxy
