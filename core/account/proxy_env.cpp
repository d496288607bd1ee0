/*
 * Decides whether an HTTPS request goes through an HTTP proxy, and through which.
 * from_environment() reads the settings, parse_proxy_url() takes the proxy address apart, and the
 * constructor turns the exception list into normalised entries. proxy_for() then returns the proxy
 * unless bypasses() finds the host in that list. Hosts that are addresses are compared as
 * addresses or networks, others as names with their subdomains.
 */
#include "core/account/proxy_env.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include "platform/settings.hpp"

namespace kelvra::account {

namespace {

namespace ip = boost::asio::ip;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Returns nothing for a cut-off or non-hex escape. In "a%40b" the digits "40" give 64, which is
// '@'; the index skips both digits and the result is "a@b".
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    // from_chars stops quietly at the first non-hex character, so "%4g" is caught only by checking
    // that both digits were used.
    if (ec != std::errc{} || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

Error bad_proxy(std::string_view why) {
  return io_error(IoErrorKind::InvalidInput, "bad https proxy setting: " + std::string(why));
}

// True when `host` is an address inside the entry's address or network.
bool address_matches(const ip::address& host, std::string_view entry) {
  boost::system::error_code ec;
  if (entry.find('/') == std::string_view::npos) {
    auto exact = ip::make_address(entry, ec);
    return !ec && exact == host;
  }
  // The host's family picks the parser, so a network of the other family fails to parse and does
  // not match.
  if (host.is_v4()) {
    auto net = ip::make_network_v4(entry, ec);
    if (ec) return false;
    return (host.to_v4().to_uint() & net.netmask().to_uint()) == net.network().to_uint();
  }
  auto net = ip::make_network_v6(entry, ec);
  if (ec) return false;
  auto bytes = host.to_v6().to_bytes();
  auto prefix = net.network().to_bytes();
  // Compares just the prefix bits, highest bit of each byte first. A /32 covers bytes 0 to 3; a /0
  // compares nothing and matches every IPv6 host.
  for (unsigned bit = 0; bit < net.prefix_length(); ++bit) {
    const unsigned mask = 0x80u >> (bit % 8);
    if ((bytes[bit / 8] & mask) != (prefix[bit / 8] & mask)) return false;
  }
  return true;
}

}  // namespace

Result<HttpProxy> parse_proxy_url(std::string_view url) {
  url = trim(url);
  if (const auto sep = url.find("://"); sep != std::string_view::npos) {
    if (lower(url.substr(0, sep)) != "http") return fail(bad_proxy("only http:// proxies are supported"));
    url = url.substr(sep + 3);
  }
  // Anything from the first slash on is dropped, before the user information is split off, so a
  // slash in a password has to be written as %2F.
  url = url.substr(0, url.find('/'));
  HttpProxy out;
  // The last '@' separates, so "u:p@x@proxy" yields the credentials "u:p@x". Decoding comes after
  // the split, so that an escaped '@' cannot move it.
  if (const auto at = url.rfind('@'); at != std::string_view::npos) {
    auto credentials = percent_decode(url.substr(0, at));
    if (!credentials) return fail(bad_proxy("bad user information"));
    out.credentials = std::move(*credentials);
    url = url.substr(at + 1);
  }
  std::string_view port_text;
  if (url.starts_with('[')) {
    const auto close = url.find(']');
    if (close == std::string_view::npos) return fail(bad_proxy("unclosed IPv6 address"));
    out.host = std::string(url.substr(1, close - 1));
    if (close + 1 < url.size()) {
      if (url[close + 1] != ':') return fail(bad_proxy("bad address"));
      port_text = url.substr(close + 2);
      // An empty port text means "no port given" further down, so a trailing colon has to be
      // refused here.
      if (port_text.empty()) return fail(bad_proxy("bad port"));
    }
  } else {
    // An IPv6 address needs its brackets: "fe80::1" would split into "fe80" and ":1" and fail as a
    // bad port.
    const auto colon = url.find(':');
    out.host = std::string(url.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = url.substr(colon + 1);
      if (port_text.empty()) return fail(bad_proxy("bad port"));
    }
  }
  if (out.host.empty()) return fail(bad_proxy("empty host"));
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || value == 0 || value > 65535)
      return fail(bad_proxy("bad port"));
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

ProxySettings::ProxySettings(std::optional<HttpProxy> proxy, std::string_view no_proxy_list)
    : proxy_(std::move(proxy)) {
  // Takes one entry per round and skips blank ones. "Example.com, .corp,,[::1]" is stored as
  // "example.com", "corp" and "::1", the forms bypasses() compares with.
  while (!no_proxy_list.empty()) {
    const auto comma = no_proxy_list.find(',');
    std::string_view entry = trim(no_proxy_list.substr(0, comma));
    no_proxy_list = comma == std::string_view::npos ? std::string_view{} : no_proxy_list.substr(comma + 1);
    while (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty()) no_proxy_.push_back(lower(entry));
  }
}

Result<ProxySettings> ProxySettings::from_environment() {
  auto first_of = [](std::string_view a, std::string_view b) {
    // The second name is consulted only when the first is not set.
    auto value = platform::setting(a);
    return value ? value : platform::setting(b);
  };
  std::optional<HttpProxy> proxy;
  if (auto url = first_of("https_proxy", "HTTPS_PROXY")) {
    auto parsed = parse_proxy_url(*url);
    if (!parsed) return fail(std::move(parsed.error()));
    proxy = std::move(*parsed);
  }
  return ProxySettings(std::move(proxy), first_of("no_proxy", "NO_PROXY").value_or(""));
}

std::optional<HttpProxy> ProxySettings::proxy_for(std::string_view host) const {
  if (!proxy_ || bypasses(host)) return std::nullopt;
  return proxy_;
}

bool ProxySettings::bypasses(std::string_view host) const {
  // Brought to the form of the stored entries; trailing dots go too, so that "example.com."
  // matches "example.com".
  std::string name = lower(host);
  while (name.ends_with('.')) name.pop_back();
  boost::system::error_code ec;
  const auto address = ip::make_address(name, ec);
  for (const auto& entry : no_proxy_) {
    if (entry == "*") return true;
    if (!ec) {
      if (address_matches(address, entry)) return true;
      continue;
    }
    // The character before the suffix must be a dot: the entry "corp.example" covers
    // "a.corp.example" but not "mycorp.example".
    if (name == entry ||
        (name.size() > entry.size() && name.ends_with(entry) && name[name.size() - entry.size() - 1] == '.'))
      return true;
  }
  return false;
}

}  // namespace kelvra::account
