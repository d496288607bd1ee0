// The URL reading that server links need: scheme, user info, host, port and
// query of "scheme://user:password@host:port/path?query#fragment", following
// the URL standard's rules for schemes without special handling.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::outbound {

struct LinkUrl {
  std::string scheme;                   // lower-cased
  std::string username;                 // as written (percent-encoded)
  std::optional<std::string> password;  // as written; absent when missing or empty
  std::optional<std::string> host;      // as written; an IPv6 host keeps its brackets
  std::optional<std::uint16_t> port;    // absent when missing or empty
  std::optional<std::string> query;     // as written, without the "?"
};

// The error is the parser's own short text ("invalid port number", ...).
std::expected<LinkUrl, std::string> parse_link_url(std::string_view text);

// Percent-decodes and checks that the result is UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

// Form decoding of a query ("+" is a blank, percent escapes decoded), pairs in
// order. Nothing when a decoded key or value is not UTF-8.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_form_query(std::string_view query);

// A link safe to show in errors and logs: the scheme, "***" in place of the user
// info, the host and port; no path, query or fragment. Without a user info the
// host of an "ss://" link is its encoded secret, so that is hidden too.
std::string redact_link(std::string_view link);

}  // namespace kelvra::outbound
