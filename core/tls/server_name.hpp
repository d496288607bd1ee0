// The name a TLS client checks the server's certificate against: a DNS name or an
// IP address literal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/ip/address.hpp>

namespace kelvra::tls {

struct DnsServerName {
  std::string name;  // lower-case ASCII, without a trailing dot
};

using ServerName = std::variant<DnsServerName, boost::asio::ip::address>;

// Reads `text` as an IP literal (IPv6 without brackets) or as a DNS name (ASCII
// letters, digits, '-' and '_' in labels of 1 to 63 bytes, 253 bytes at most, a
// label never starts or ends with '-', the last label is not all digits). Anything
// else gives nothing.
std::optional<ServerName> parse_server_name(std::string_view text);

// True when the ClientHello carries the name (server name indication): DNS names only.
bool sends_sni(const ServerName& name);

std::string to_string(const ServerName& name);

}  // namespace kelvra::tls
