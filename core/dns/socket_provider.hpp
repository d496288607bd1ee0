// How the DNS client opens its sockets. The engine hands in a provider that
// pins sockets to the outbound interface; tests use the plain one.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/error.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra::dns {

class SocketProvider {
 public:
  virtual ~SocketProvider() = default;
  // A TCP connection to `server`; a connect that outlasts `timeout` fails with
  // a timed-out I/O error.
  virtual boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_tcp(
      boost::asio::ip::tcp::endpoint server, std::chrono::milliseconds timeout) = 0;
  // A UDP socket bound to `local` for queries to `server`.
  virtual Result<boost::asio::ip::udp::socket> bind_udp(const boost::asio::any_io_executor& executor,
                                                        boost::asio::ip::udp::endpoint local,
                                                        boost::asio::ip::udp::endpoint server) = 0;
};

// Sockets as the operating system routes them, with no interface pinning.
std::shared_ptr<SocketProvider> plain_socket_provider();

// Sockets made with the engine's connect options: pinned to the outbound
// interface, except those that talk to a loopback server.
std::shared_ptr<SocketProvider> pinned_socket_provider(net::ConnectOpts options);

}  // namespace kelvra::dns
