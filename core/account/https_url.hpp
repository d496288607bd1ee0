// The parts of an "https://" address that a request needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/error.hpp"

namespace kelvra::account {

struct HttpsUrl {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  std::uint16_t port = 443;
  std::string target;  // path and query, "/" at least
  bool host_is_ip = false;

  // The value of the Host header (brackets around IPv6, the port when it is not 443).
  [[nodiscard]] std::string authority() const;
};

// Reads an absolute "https://" address. Plain "http://" is refused: the account
// service is only ever reached with its certificate checked. Addresses with user
// information, blanks or control characters are refused too. The error's text
// says what is wrong.
Result<HttpsUrl> parse_https_url(std::string_view url);

}  // namespace kelvra::account
