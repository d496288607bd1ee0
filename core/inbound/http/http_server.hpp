// The local HTTP proxy: CONNECT tunnels and forwarded requests, HTTP/1.0 and 1.1.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/common/stream.hpp"
#include "core/inbound/http/http_service.hpp"
#include "core/net/tcp_listener.hpp"
#include "core/net/tcp_stream.hpp"

namespace kelvra::http {

// Serves one client connection until it ends: requests one after another with
// keep-alive. A request head must arrive whole within kHandshakeLimit (from the call for
// the first, from its first byte for later ones); an idle kept-alive connection has no
// time-out. A CONNECT takes the connection over. Targets that are one of the engine's
// own listeners are refused with 500 (`connect_unless_own_listener`).
boost::asio::awaitable<Status> serve_http_connection(net::TcpStream client, std::shared_ptr<HttpService> service);

// Accepts clients forever with the listener's options, each served in a task of its own;
// accept errors pause 1 s.
boost::asio::awaitable<Status> http_accept_loop(net::TcpListener listener, std::shared_ptr<HttpService> service);

}  // namespace kelvra::http
