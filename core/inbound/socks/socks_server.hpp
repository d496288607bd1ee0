// The local SOCKS server: SOCKS4, SOCKS4a and SOCKS5 on one TCP port, plain HTTP proxy
// clients recognised by their first byte, and (when UDP is enabled) the SOCKS5 UDP relay.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/common/address.hpp"
#include "core/common/stream.hpp"
#include "core/inbound/http/http_service.hpp"
#include "core/inbound/socks/socks5_udp_relay.hpp"
#include "core/net/tcp_listener.hpp"
#include "core/net/tcp_stream.hpp"
#include "core/proxy/target_connector.hpp"

namespace kelvra::socks {

enum class InboundMode : std::uint8_t { Tcp = 1, Udp = 2, TcpAndUdp = 3 };

struct SocksInboundConfig {
  SocketAddress listen;
  SocketAddress udp_bind;
  InboundMode mode = InboundMode::Tcp;
  // User name to password; never filled by the configuration, so password
  // authentication cannot succeed.
  std::shared_ptr<const std::map<std::string, std::string>> users =
      std::make_shared<const std::map<std::string, std::string>>();
  std::optional<std::size_t> udp_capacity;
  std::optional<std::chrono::seconds> udp_expiry;

  // Whether CONNECT (and HTTP on this port) is served; the TCP listener is bound in every
  // mode, since a UDP client needs its UDP ASSOCIATE control connection.
  bool tcp_enabled() const { return mode != InboundMode::Udp; }
  bool udp_enabled() const { return mode != InboundMode::Tcp; }
};

// What every connection of one SOCKS listener shares.
struct SocksShared {
  SocksInboundConfig config;
  std::shared_ptr<proxy::TargetConnector> connector;
  std::shared_ptr<http::HttpService> http;  // serves HTTP clients that arrive on this port
  // Clients holding a UDP ASSOCIATE control connection; the UDP relay serves only these.
  std::shared_ptr<UdpAssociateRegistry> udp_clients;
};

// A bound SOCKS inbound: the TCP listener, and the UDP relay's socket when UDP is enabled.
struct Server {
  std::shared_ptr<const SocksShared> shared;
  net::TcpListener listener;
  std::shared_ptr<boost::asio::ip::udp::socket> udp_socket;
  std::shared_ptr<const routing::AppContext> context;
  std::shared_ptr<const proxy::FocusSlot> focus;
};

// Runs the accept loop and the UDP relay side by side until one of them ends.
boost::asio::awaitable<Status> run_socks_server(Server server);

bool check_user_password(const std::map<std::string, std::string>& users, std::string_view user,
                         std::string_view password);

// One client connection, from protocol detection to the end of its relay.
boost::asio::awaitable<Status> handle_socks_connection(net::TcpStream client, boost::asio::ip::tcp::endpoint peer,
                                                       std::shared_ptr<const SocksShared> shared);

// Accepts clients forever, with the listener's options; each runs in a task of its own.
// Accept errors pause 1 second. The request must be read within kHandshakeLimit of the
// accept, else the connection is closed; CONNECT and UDP ASSOCIATE refuse a target that
// is one of the engine's own listeners (`connect_unless_own_listener`).
boost::asio::awaitable<Status> socks_accept_loop(net::TcpListener listener, std::shared_ptr<const SocksShared> shared);

}  // namespace kelvra::socks
