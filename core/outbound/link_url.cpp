#include "core/outbound/link_url.hpp"

#include <algorithm>
#include <charconv>

#include <boost/asio/ip/address_v6.hpp>

#include "core/common/utf8.hpp"

namespace kelvra::outbound {
namespace {

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool is_forbidden_host_char(char c) {
  constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return forbidden.find(c) != std::string_view::npos;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_blank && c == '+' ? ' ' : c);
  }
  return out;
}

std::string_view trim(std::string_view text) {
  auto is_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::expected<std::optional<std::uint16_t>, std::string> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > 65535)
    return std::unexpected("invalid port number");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::expected<LinkUrl, std::string> parse_link_url(std::string_view text) {
  text = trim(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::unexpected("relative URL without a base");
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(text[i], i == 0)) return std::unexpected("relative URL without a base");

  LinkUrl url;
  url.scheme.assign(text.substr(0, colon));
  std::ranges::transform(url.scheme, url.scheme.begin(),
                         [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  std::string_view rest = text.substr(colon + 1);

  const auto fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  const auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query.emplace(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (!rest.starts_with("//")) return url;  // no authority, so no host

  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find('/'));

  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto sep = userinfo.find(':');
    url.username.assign(userinfo.substr(0, sep));
    if (sep != std::string_view::npos && sep + 1 < userinfo.size()) url.password.emplace(userinfo.substr(sep + 1));
    authority = authority.substr(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
    host = authority.substr(0, close + 1);
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    if (ec) return std::unexpected("invalid IPv6 address");
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected("invalid IPv6 address");
      port = after.substr(1);
    }
  } else {
    const auto sep = authority.find(':');
    if (sep != std::string_view::npos) {
      host = authority.substr(0, sep);
      port = authority.substr(sep + 1);
    }
    if (std::ranges::any_of(host, is_forbidden_host_char)) return std::unexpected("invalid domain character");
  }
  auto parsed_port = parse_port(port);
  if (!parsed_port) return std::unexpected(parsed_port.error());
  url.port = *parsed_port;
  url.host.emplace(host);
  return url;
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string decoded = percent_decode(text, false);
  if (!is_valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parse_form_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1), true);
    if (!is_valid_utf8(key) || !is_valid_utf8(value)) return std::nullopt;
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

std::string redact_link(std::string_view link) {
  const auto sep = link.find("://");
  if (sep == std::string_view::npos) return "***";
  const std::string_view scheme = link.substr(0, sep);
  std::string_view authority = link.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const auto at = authority.rfind('@');
  std::string out(scheme);
  out += "://";
  if (at != std::string_view::npos) {
    out += "***@";
    out += authority.substr(at + 1);
  } else if (scheme == "ss") {
    out += "***";
  } else {
    out += authority;
  }
  return out;
}

}  // namespace kelvra::outbound
