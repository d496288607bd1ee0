// Listening TCP sockets of the local servers, and accepting with options.
#pragma once

#include <functional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/common/error.hpp"
#include "core/net/socket_options.hpp"

namespace kelvra::net {

struct TcpListener {
  boost::asio::ip::tcp::acceptor acceptor;
  AcceptOpts options;
};

inline constexpr int kListenBacklog = 1024;

// Binds with SO_REUSEADDR (so a restarted run gets its ports back) and listens
// with a backlog of 1024.
Result<TcpListener> bind_tcp_listener(boost::asio::any_io_executor executor, const AcceptOpts& options,
                                      const boost::asio::ip::tcp::endpoint& address);

// The listener's options on an accepted socket: buffer sizes, TCP_NODELAY (set also when
// off) and keep-alive. On failure the caller closes the socket.
Status apply_accept_options(boost::asio::ip::tcp::socket& socket, const AcceptOpts& options);

// Waits for the next connection and applies the listener's options to it; a
// failure to apply them closes the connection and fails the accept.
boost::asio::awaitable<Result<std::pair<boost::asio::ip::tcp::socket, boost::asio::ip::tcp::endpoint>>>
accept_with_options(TcpListener& listener);

// Serves one accepted connection until it ends.
using ConnectionHandler =
    std::function<boost::asio::awaitable<Status>(boost::asio::ip::tcp::socket, boost::asio::ip::tcp::endpoint)>;

// Accepts on `listener` forever and gives every accepted socket the listener's options. Each
// connection is served in a task of its own on the runtime worker that `ConnectionPlacement`
// chooses for it (the socket is made on that worker's I/O context, so the connection never
// changes thread). An accept error, or options that cannot be set (the socket is then
// closed), pauses the loop for 1 second; with no descriptor left the loop waits so, without
// spinning, until the connection can be taken. While it runs, the listener's address counts
// as one of the engine's own (`own_listeners`). Ends when cancelled; the listener closes
// with it.
boost::asio::awaitable<Status> serve_connections(TcpListener listener, ConnectionHandler serve);

}  // namespace kelvra::net
