/*
 * Splits an absolute https address into the host, port and target of a request, and puts the host
 * and port together again for the Host header. parse_https_url first refuses bad characters and
 * other schemes, then cuts the authority from the target. Bracketed IPv6 addresses and plain hosts
 * are read in separate branches that meet again for the host and port checks. Refusals are
 * InvalidInput errors whose text gives the reason.
 */
#include "core/account/https_url.hpp"

#include <algorithm>
#include <charconv>

#include <boost/asio/ip/address.hpp>

namespace kelvra::account {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  // Keeps std::equal, which walks the whole prefix, from reading past the end of a shorter text.
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

Error invalid(std::string_view why) { return io_error(IoErrorKind::InvalidInput, std::string(why)); }

}  // namespace

std::string HttpsUrl::authority() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != 443) out += ":" + std::to_string(port);
  return out;
}

Result<HttpsUrl> parse_https_url(std::string_view url) {
  // Host and target are later written into the request head, so a line break here could add header
  // lines. The cast keeps bytes from 0x80 up from counting as negative and thus as control
  // characters.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return fail(invalid("invalid URL: blank or control character"));
  constexpr std::string_view scheme = "https://";
  if (!starts_with_nocase(url, scheme)) {
    if (starts_with_nocase(url, "http://")) return fail(invalid("invalid URL: scheme is not https"));
    return fail(invalid("invalid URL: not an absolute https address"));
  }
  std::string_view rest = url.substr(scheme.size());
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view target = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  if (authority.find('@') != std::string_view::npos)
    return fail(invalid("invalid URL: user information is not allowed"));

  HttpsUrl out;
  std::string_view port_text;
  bool has_port = false;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail(invalid("invalid URL: unclosed IPv6 address"));
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail(invalid("invalid URL: bad authority"));
      port_text = after.substr(1);
      // Kept apart from the text so that "[::1]:" is refused as a bad port instead of falling back
      // to 443.
      has_port = true;
    }
    boost::system::error_code ec;
    auto v6 = boost::asio::ip::make_address_v6(out.host, ec);
    if (ec || v6.scope_id() != 0) return fail(invalid("invalid URL: bad IPv6 address"));
    out.host_is_ip = true;
  } else {
    const auto colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
    boost::system::error_code ec;
    // Only the error code matters: a host that is no IPv4 address is treated as a name and goes
    // through the character check below.
    boost::asio::ip::make_address_v4(out.host, ec);
    out.host_is_ip = !ec;
  }
  if (out.host.empty()) return fail(invalid("invalid URL: empty host"));
  if (!out.host_is_ip && !std::all_of(out.host.begin(), out.host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
      }))
    return fail(invalid("invalid URL: bad host name"));
  if (has_port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // Parsing must use up the whole text, so "80x" fails. The value is wider than 16 bits, so
    // 65536 is seen and refused instead of wrapping to 0.
    if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() || value == 0 ||
        value > 65535)
      return fail(invalid("invalid URL: bad port"));
    out.port = static_cast<std::uint16_t>(value);
  }
  out.target = target.empty() || target.front() == '?' ? "/" + std::string(target) : std::string(target);
  return out;
}

}  // namespace kelvra::account
