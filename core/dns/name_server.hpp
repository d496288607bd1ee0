// One name server of a DNS client, and its configuration text forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace kelvra::dns {

enum class Protocol { Udp, Tls, Https };

struct NameServer {
  boost::asio::ip::address address;
  std::uint16_t port = 53;
  Protocol protocol = Protocol::Udp;
  std::string tls_name;  // server name checked on the certificate (TLS and HTTPS only)
  friend bool operator==(const NameServer&, const NameServer&) = default;
};

// Reads one name-server text:
//   dot://IPv4:port#name, dots://…   DNS over TLS with server name `name`
//   doh://IPv4:port#name, dohs://…   DNS over HTTPS with server name `name`
//   IP, IP:port, [IPv6]:port          plain DNS over UDP (port 53 by default)
//   "ali_tls", "alidns"               the built-in public resolver over TLS or UDP
// Anything else gives no server.
std::optional<NameServer> parse_name_server(std::string_view text);

// Only the address forms: "IP" (port 53), "IP:port", "[IPv6]:port"; no URL, no preset name.
std::optional<NameServer> parse_plain_name_server(std::string_view text);

}  // namespace kelvra::dns
