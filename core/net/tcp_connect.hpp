// Outbound TCP connections: to a socket address, or to an `Address` that may
// be a host name resolved through the engine's resolvers.
//
// The plain calls have no time limit of their own; the `_within` ones take one.
#pragma once

#include <chrono>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/net/dns_context.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra::net {

// Creates the socket, pins it to the options' interface (not for loopback
// targets), applies the options, connects, then sets no-delay and keep-alive.
// Errors are the operating system's; dropping the call closes the socket.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_tcp_with_options(
    boost::asio::ip::tcp::endpoint target, const ConnectOpts& options);

// A socket address is connected directly. A name is looked up with the secure
// resolver, and with the bare one when that fails or finds no address; the first IPv4 address of the
// answer (else the first IPv6 address) is connected once. Failures:
// "[DNS] bare resolve <name> failed,err:<cause>" and "[DNS]look up <name> failed,no found ip".
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_by_name(const DnsContext& dns,
                                                                             const Address& target,
                                                                             const ConnectOpts& options);

// connect_by_name for at most `limit`: a TimedOut error "timed out" when the limit passed
// first. The connect to a socket address is timed on its socket, without a task of its own.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_by_name_within(
    const DnsContext& dns, const Address& target, const ConnectOpts& options,
    std::chrono::steady_clock::duration limit);

}  // namespace kelvra::net
