// One query-reply exchange with one name server over one protocol.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include "core/common/error.hpp"
#include "core/dns/message.hpp"
#include "core/dns/name_server.hpp"
#include "core/dns/socket_provider.hpp"

namespace kelvra::dns {

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends `query` and gives the first reply that answers it (see is_reply_to).
  // Has no time limit of its own; the caller bounds it.
  virtual boost::asio::awaitable<Result<Message>> exchange(const Message& query) = 0;
};

struct TransportSetup {
  std::shared_ptr<SocketProvider> sockets;
  std::shared_ptr<boost::asio::ssl::context> tls;  // for TLS and HTTPS servers
  std::chrono::milliseconds connect_timeout{5000};
  std::string tls_failure;  // why `tls` is missing, when it is
};

std::unique_ptr<Transport> make_transport(const NameServer& server, const TransportSetup& setup);

// Plain DNS over UDP from a fresh socket (a fresh kernel-chosen random source
// port) per query; only datagrams from `server` that answer the query count.
// A truncated reply is asked again over TCP.
std::unique_ptr<Transport> make_udp_transport(boost::asio::ip::udp::endpoint server, const TransportSetup& setup);
// Plain DNS over TCP, one connection per query.
std::unique_ptr<Transport> make_tcp_transport(boost::asio::ip::tcp::endpoint server, const TransportSetup& setup);
// DNS over TLS, one verified connection per query.
std::unique_ptr<Transport> make_tls_transport(boost::asio::ip::tcp::endpoint server, std::string tls_name,
                                              const TransportSetup& setup);
// DNS over HTTPS (HTTP/2 POST of the wire message), one verified connection per query.
std::unique_ptr<Transport> make_https_transport(boost::asio::ip::tcp::endpoint server, std::string tls_name,
                                                const TransportSetup& setup);

// True when `reply` is a response with the query's id and opcode that repeats
// the query's one question (name compared without regard to letter case).
bool is_reply_to(const Message& query, const Message& reply);

// A 16-bit query id from the cryptographic generator.
std::uint16_t random_query_id();

}  // namespace kelvra::dns
