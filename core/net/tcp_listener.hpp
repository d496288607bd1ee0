// Listening TCP sockets of the local servers, and accepting with options.
#pragma once

#include <functional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/common/error.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra {

struct TcpListener {
  boost::asio::ip::tcp::acceptor acceptor;
  AcceptOpts options;
};

inline constexpr int kListenBacklog = 1024;

// Binds with SO_REUSEADDR (so a restarted run gets its ports back) and listens
// with a backlog of 1024.
Result<TcpListener> bind_tcp_listener(boost::asio::any_io_executor executor, const AcceptOpts& options,
                                      const boost::asio::ip::tcp::endpoint& address);

// Waits for the next connection and applies the listener's options to it; a
// failure to apply them closes the connection and fails the accept.
boost::asio::awaitable<Result<std::pair<boost::asio::ip::tcp::socket, boost::asio::ip::tcp::endpoint>>>
accept_with_options(TcpListener& listener);

// Serves one accepted connection until it ends.
using ConnectionHandler = std::function<boost::asio::awaitable<Status>(boost::asio::ip::tcp::socket,
                                                                       boost::asio::ip::tcp::endpoint)>;

// Accepts on `listener` forever. Each connection is served in a task of its own on the
// runtime worker that `ConnectionPlacement` chooses for it (the socket is made on that
// worker's I/O context, so the connection never changes thread). An accept error pauses
// the loop for 1 second. Ends when cancelled; the listener closes with it.
boost::asio::awaitable<Status> serve_connections(boost::asio::ip::tcp::acceptor listener,
                                                 ConnectionHandler serve);

}  // namespace kelvra
