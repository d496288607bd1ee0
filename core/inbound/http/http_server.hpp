// The local HTTP proxy: CONNECT tunnels and forwarded requests, HTTP/1.0 and 1.1.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/common/stream.hpp"
#include "core/inbound/http/http_service.hpp"

namespace kelvra {

// Serves one client connection until it ends: requests one after another with
// keep-alive, no header or idle time-out. A CONNECT takes the connection over.
boost::asio::awaitable<Status> serve_http_connection(TcpStream client,
                                                     std::shared_ptr<HttpService> service);

// Accepts clients forever, each served in a task of its own; accept errors pause 1 s.
boost::asio::awaitable<Status> http_accept_loop(boost::asio::ip::tcp::acceptor listener,
                                                std::shared_ptr<HttpService> service);

}  // namespace kelvra
