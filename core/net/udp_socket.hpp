// UDP sockets: outbound ones (pinned to the interface) and local listeners.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/error.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra::net {

// Binds an outbound UDP socket on `local`: path-MTU discovery on (failures
// ignored), then pinned to the options' interface when one is set and `local`
// is not a loopback address. A socket that will talk to a loopback peer must be
// bound to a loopback address, since a pinned socket cannot reach one.
Result<boost::asio::ip::udp::socket> bind_udp_with_options(boost::asio::any_io_executor executor,
                                                           const boost::asio::ip::udp::endpoint& local,
                                                           const ConnectOpts& options);

// Binds an outbound UDP socket for talking to `peer`, port chosen by the system: on the
// loopback address of the peer's family when the peer is a loopback address, else on the
// options' bind address when it is of that family, else on the family's wildcard address.
Result<boost::asio::ip::udp::socket> bind_outbound_udp_socket(boost::asio::any_io_executor executor,
                                                              const boost::asio::ip::address& peer,
                                                              const ConnectOpts& options);

// Binds a UDP server socket with path-MTU discovery on (failures ignored). The
// accept options do not apply to UDP.
Result<boost::asio::ip::udp::socket> bind_udp_listener(boost::asio::any_io_executor executor, const AcceptOpts& options,
                                                       const boost::asio::ip::udp::endpoint& local);

}  // namespace kelvra::net
