/*
 * Turns text into the name a server certificate is checked against, trying an IP literal first and
 * a DNS name second. DNS names are stored in one canonical form, lower case without the final dot.
 */
#include "core/tls/server_name.hpp"

#include <algorithm>
#include <cctype>

namespace kelvra::tls {

namespace {

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::ranges::all_of(label, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

}  // namespace

std::optional<ServerName> parse_server_name(std::string_view text) {
  boost::system::error_code ec;
  auto ip = boost::asio::ip::make_address(std::string(text), ec);
  if (!ec) return ServerName{ip};
  // One trailing dot is dropped before the length check: "example.com." passes, but
  // "example.com.." still ends in an empty label and is refused.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > 253) return std::nullopt;
  std::string_view last;
  for (std::string_view rest = text;;) {
    auto dot = rest.find('.');
    last = rest.substr(0, dot);
    if (!valid_label(last)) return std::nullopt;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // An all-digit last label marks a malformed address: "1.2.3" is no IP literal, and its last
  // label "3" keeps it from passing as a DNS name.
  if (std::ranges::all_of(last, [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ServerName{DnsServerName{std::move(lower)}};
}

bool sends_sni(const ServerName& name) { return std::holds_alternative<DnsServerName>(name); }

std::string to_string(const ServerName& name) {
  if (const auto* dns = std::get_if<DnsServerName>(&name)) return dns->name;
  return std::get<boost::asio::ip::address>(name).to_string();
}

}  // namespace kelvra::tls
