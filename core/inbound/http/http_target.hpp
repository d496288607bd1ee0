// Where a proxied HTTP request goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/address.hpp"

namespace kelvra::http {

// A request target split into its parts. Absolute form "http://host:port/p?q",
// authority form "host:port" (CONNECT), origin form "/p?q" or "*".
struct RequestUri {
  std::optional<std::string> scheme;     // as written, lower-cased
  std::optional<std::string> authority;  // userinfo removed
  std::string path_and_query;            // empty when absent

  static std::optional<RequestUri> parse(std::string_view target);
  std::string absolute() const;     // scheme://authority/path?query
  std::string origin_form() const;  // /path?query ("/" when empty)
};

// The target of `scheme` (absent, "http", "https" or another) and `authority`.
// An explicit port wins; otherwise 80 (absent or http), 443 (https), or no target.
std::optional<Address> host_address_from_uri(const std::optional<std::string>& scheme, std::string_view authority);

std::optional<Address> target_address_of_request(const RequestUri& uri);

// For a request without authority: the target from the first Host value, and the URI
// rebuilt as scheme (or "http") + Host + the request's path and query.
std::optional<Address> rebuild_absolute_uri(RequestUri& uri, std::optional<std::string_view> host);

// The authority as a Host value: userinfo removed, host and port as written.
std::string_view authority_without_userinfo(std::string_view authority);

// The host of an authority: "[v6]" keeps its brackets, userinfo and port removed.
std::string_view authority_host(std::string_view authority);

}  // namespace kelvra::http
