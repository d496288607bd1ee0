/*
 * Turns configured URLs into a hash set of host-and-port destinations and tests targets against
 * it. Parsing cuts the text step by step into scheme, authority, port and host, and a failure at
 * any step drops that entry without a report. Names are lower-cased both when stored and when
 * tested, because the set finds only equal spellings.
 */
#include "core/rules/white_host_rule.hpp"

#include <charconv>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "core/rules/host_text.hpp"

namespace kelvra::rules {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Expects a lower-cased scheme. These schemes need no slashes at all, so "http:example.com" is
// accepted while "foo:example.com" is not.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 80;
}

// Code points a URL host may not hold (with "%" and the C0 controls, which the caller
// excludes along with every non-ASCII byte).
bool is_forbidden_host_char(char c) {
  static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
  return forbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Testing the limit after each digit keeps `value` from overflowing on long input: "65536" fails
// at its last digit, while "0080" gives 80. Empty text, as after the colon in "example.com:",
// gives the fallback.
std::optional<std::uint16_t> parse_port(std::string_view digits, std::uint16_t fallback) {
  if (digits.empty()) return fallback;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// A dotted quad, or nothing. A host that ends in a number but is no dotted quad (the URL
// standard's other IPv4 spellings) is not used at all.
enum class HostShape { Domain, Ipv4, Unusable };
// Writes `ip` only when the result is Ipv4. Otherwise the last label decides, with one final dot
// ignored: "a.7" and "a.0x1f" are Unusable, "a.1b" is a Domain.
HostShape classify(std::string_view host, boost::asio::ip::address& ip) {
  boost::system::error_code ec;
  auto v4 = boost::asio::ip::make_address_v4(std::string(host), ec);
  if (!ec) {
    ip = v4;
    return HostShape::Ipv4;
  }
  std::string_view last = host;
  if (last.ends_with('.')) last.remove_suffix(1);
  if (auto dot = last.rfind('.'); dot != std::string_view::npos) last.remove_prefix(dot + 1);
  const bool numeric = !last.empty() && (last.find_first_not_of("0123456789") == std::string_view::npos ||
                                         last.starts_with("0x") || last.starts_with("0X"));
  return numeric ? HostShape::Unusable : HostShape::Domain;
}

}  // namespace

std::optional<Address> parse_white_host(std::string_view url) {
  url = trim_blanks(url);
  for (char c : url)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;  // no IDNA here

  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string scheme = lower_ascii(url.substr(0, colon));
  // The colon is not at position 0, so `scheme` has a first character to read.
  if (scheme.front() < 'a' || scheme.front() > 'z') return std::nullopt;
  for (char c : scheme)
    if (!is_scheme_char(c)) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);

  // Special schemes take any run of slashes before the authority; the others need "//".
  if (is_special(scheme)) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else {
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
  }
  std::string_view authority = rest.substr(0, rest.find_first_of(is_special(scheme) ? "/\\?#" : "/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else if (auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    port_text = authority.substr(port_colon + 1);
  }
  auto port = parse_port(port_text, default_port(scheme));
  if (!port || host.empty()) return std::nullopt;

  // An IPv6 host keeps its brackets in the URL's host text, which reads as no address:
  // such an entry is skipped.
  if (host.front() == '[') return std::nullopt;
  // This also refuses IPv6 text without brackets: "::1" was split at its last colon into host ":"
  // and port 1, and ":" is forbidden.
  for (char c : host)
    if (is_forbidden_host_char(c)) return std::nullopt;
  boost::asio::ip::address ip;
  switch (classify(host, ip)) {
    case HostShape::Ipv4: return Address{SocketAddress{ip, *port}};
    case HostShape::Unusable: return std::nullopt;
    case HostShape::Domain: break;
  }
  return Address{DomainName{lower_ascii(host), *port}};
}

WhiteHosts::WhiteHosts(const std::vector<std::string>& urls) {
  hosts_.reserve(urls.size());
  for (const auto& url : urls)
    if (auto host = parse_white_host(url)) hosts_.insert(std::move(*host));
}

bool WhiteHosts::contains(const Address& target) const {
  if (hosts_.empty()) return false;
  if (const auto* name = std::get_if<DomainName>(&target))
    return hosts_.contains(Address{DomainName{lower_ascii(name->host), name->port}});
  return hosts_.contains(target);
}

}  // namespace kelvra::rules
