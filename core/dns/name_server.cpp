/*
 * Turns configuration text into a NameServer by trying one form after another: the URL form, then
 * a plain address with or without a port, and last the two preset names. A form that does not fit
 * gives an empty optional without a reason, so the caller learns only that nothing matched. No
 * state is shared, and the result holds its own copy of the server name.
 */
#include "core/dns/name_server.hpp"

#include <charconv>

namespace kelvra::dns {

namespace {

namespace ip = boost::asio::ip;

// Must stay a numeric IP literal, because the presets use the result of parse_ip on it without a
// test.
constexpr std::string_view kPublicResolverAddress = "223.5.5.5";
constexpr std::string_view kPublicResolverTlsName = "dns.alidns.com";

// from_chars stops at the first character it cannot use, so the end check is what refuses "53x".
// 70000 fits in unsigned and falls to the 0xFFFF bound, while digits that overflow unsigned come
// back as an error.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<ip::address> parse_ip(std::string_view text) {
  boost::system::error_code ec;
  auto addr = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return addr;
}

// scheme://IPv4:port#name with a non-empty name; nothing else.
std::optional<NameServer> parse_url_form(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view scheme = text.substr(0, sep);
  NameServer server;
  if (scheme == "dot" || scheme == "dots") {
    server.protocol = Protocol::Tls;
  } else if (scheme == "doh" || scheme == "dohs") {
    server.protocol = Protocol::Https;
  } else {
    return std::nullopt;
  }
  std::string_view rest = text.substr(sep + 3);
  auto hash = rest.find('#');
  if (hash == std::string_view::npos || hash + 1 == rest.size()) return std::nullopt;
  server.tls_name = std::string(rest.substr(hash + 1));
  std::string_view authority = rest.substr(0, hash);
  // One slash before the '#' is dropped; a longer path refuses the text.
  if (auto slash = authority.find('/'); slash != std::string_view::npos) {
    if (authority.substr(slash) != "/") return std::nullopt;
    authority = authority.substr(0, slash);
  }
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  boost::system::error_code ec;
  auto v4 = ip::make_address_v4(std::string(authority.substr(0, colon)), ec);
  auto port = parse_port(authority.substr(colon + 1));
  if (ec || !port) return std::nullopt;
  server.address = v4;
  server.port = *port;
  return server;
}

std::optional<NameServer> parse_socket_address(std::string_view text) {
  std::string_view host, port_text;
  if (text.starts_with('[')) {
    // In "[::1]:53" the "]:" is at index 4, so the host is the 3 characters from index 1 and the
    // port text starts at 6.
    auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs brackets
  }
  auto addr = parse_ip(host);
  auto port = parse_port(port_text);
  if (!addr || !port) return std::nullopt;
  return NameServer{*addr, *port, Protocol::Udp, {}};
}

}  // namespace

std::optional<NameServer> parse_plain_name_server(std::string_view text) {
  // The whole text is tried as an address first, since "::1" has colons of its own and the split
  // into host and port would refuse it.
  if (auto addr = parse_ip(text)) return NameServer{*addr, 53, Protocol::Udp, {}};
  return parse_socket_address(text);
}

std::optional<NameServer> parse_name_server(std::string_view text) {
  if (auto url = parse_url_form(text)) return url;
  if (auto plain = parse_plain_name_server(text)) return plain;
  if (text == "ali_tls")
    return NameServer{*parse_ip(kPublicResolverAddress), 853, Protocol::Tls, std::string(kPublicResolverTlsName)};
  if (text == "alidns") return NameServer{*parse_ip(kPublicResolverAddress), 53, Protocol::Udp, {}};
  return std::nullopt;
}

}  // namespace kelvra::dns
