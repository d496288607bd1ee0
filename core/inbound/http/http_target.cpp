/*
 * Splits a request target into scheme, authority and path, and turns an authority into the address
 * to connect to. RequestUri::parse tells the forms apart, and target_address_of_request converts
 * the authority it found through host_address_from_uri. A target without one gets its address from
 * the Host value in rebuild_absolute_uri, which also writes that value into the URI. Splitting
 * goes through split_authority, so hosts and ports are cut by the same rules. No name is looked up
 * here: a host that is not an IP address stays a name.
 */
#include "core/inbound/http/http_target.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kelvra::http {

namespace asio = boost::asio;

namespace {

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// Splits an authority into host and optional port text; false when malformed.
bool split_authority(std::string_view authority, std::string_view& host, std::optional<std::string_view>& port) {
  // The last '@' ends the userinfo, so an earlier one counts as part of it.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  port.reset();
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    auto rest = authority.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    port = rest.substr(1);
    return true;
  }
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    host = authority;
    return true;
  }
  host = authority.substr(0, colon);
  port = authority.substr(colon + 1);
  // A colon left in the host means an IPv6 address without brackets or a second port: "a:b:80"
  // splits into "a:b" and "80" and is refused.
  return host.find(':') == std::string_view::npos;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Five digits hold the largest port, 65535; 99999 passes this test and fails the range check
  // below. An empty text, as "host:" leaves, is no port either.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without an error, so "80x" is caught only by comparing
  // end.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool visible_ascii_or_tab(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

bool valid_authority_chars(std::string_view a) {
  return !a.empty() && std::all_of(a.begin(), a.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '/' && c != '?' && c != '#';
  });
}

}  // namespace

std::optional<RequestUri> RequestUri::parse(std::string_view target) {
  RequestUri uri;
  if (target.empty()) return std::nullopt;
  // Origin form and "*" leave authority unset, which is how callers see that the Host value is
  // needed.
  if (target.front() == '/' || target == "*") {
    uri.path_and_query = std::string(target);
    return uri;
  }
  auto sep = target.find("://");
  // Without a valid scheme before "://", the target is tried as authority form instead.
  if (sep != std::string_view::npos && valid_scheme(target.substr(0, sep))) {
    std::string scheme(target.substr(0, sep));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    uri.scheme = std::move(scheme);
    auto rest = target.substr(sep + 3);
    auto path = rest.find_first_of("/?#");
    auto authority = rest.substr(0, path);
    if (!valid_authority_chars(authority)) return std::nullopt;
    uri.authority = std::string(authority);
    if (path != std::string_view::npos) {
      auto tail = rest.substr(path);
      tail = tail.substr(0, tail.find('#'));
      uri.path_and_query = std::string(tail);
    }
    return uri;
  }
  // Authority form, as CONNECT sends it.
  if (!valid_authority_chars(target)) return std::nullopt;
  uri.authority = std::string(target);
  return uri;
}

std::string RequestUri::absolute() const {
  std::string out = scheme.value_or("http") + "://" + authority.value_or("");
  out += path_and_query.empty() ? "/" : path_and_query;
  return out;
}

std::string RequestUri::origin_form() const {
  if (path_and_query.empty()) return "/";
  if (path_and_query.front() == '?') return "/" + path_and_query;
  return path_and_query;
}

std::string_view authority_without_userinfo(std::string_view authority) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

std::string_view authority_host(std::string_view authority) {
  std::string_view host;
  std::optional<std::string_view> port;
  // A failed split may already have set host to a fragment, so the whole authority is returned
  // instead.
  if (!split_authority(authority, host, port)) return authority;
  return host;
}

std::optional<Address> host_address_from_uri(const std::optional<std::string>& scheme, std::string_view authority) {
  std::string_view host;
  std::optional<std::string_view> port_text;
  if (!split_authority(authority, host, port_text)) return std::nullopt;
  std::uint16_t port;
  // A port that is present but invalid yields no target; it does not fall back to the scheme's
  // default.
  if (port_text) {
    auto parsed = parse_port(*port_text);
    if (!parsed) return std::nullopt;
    port = *parsed;
  } else if (!scheme || *scheme == "http") {
    port = 80;
  } else if (*scheme == "https") {
    port = 443;
  } else {
    return std::nullopt;
  }
  // "[::1]:8080" arrives here as host "[::1]"; the brackets are stripped before parsing, and
  // bracketed text that is not IPv6 yields no target.
  if (!host.empty() && host.front() == '[' && host.back() == ']') {
    boost::system::error_code ec;
    auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    if (ec) return std::nullopt;
    return Address{SocketAddress{v6, port}};
  }
  // The longest dotted IPv4 address has 15 characters, so a longer host goes straight to being a
  // name, as does a shorter one that fails to parse.
  if (host.size() <= 15) {
    boost::system::error_code ec;
    auto v4 = asio::ip::make_address_v4(std::string(host), ec);
    if (!ec) return Address{SocketAddress{v4, port}};
  }
  return Address{DomainName{std::string(host), port}};
}

std::optional<Address> target_address_of_request(const RequestUri& uri) {
  if (!uri.authority) return std::nullopt;
  return host_address_from_uri(uri.scheme, *uri.authority);
}

std::optional<Address> rebuild_absolute_uri(RequestUri& uri, std::optional<std::string_view> host) {
  if (!host || !visible_ascii_or_tab(*host) || !valid_authority_chars(*host)) return std::nullopt;
  // The URI is changed only once the target is known, so a failed call leaves it as it was.
  auto target = host_address_from_uri(uri.scheme, *host);
  if (!target) return std::nullopt;
  if (!uri.scheme) uri.scheme = "http";
  uri.authority = std::string(*host);
  return target;
}

}  // namespace kelvra::http
