// The system proxy settings of Linux programs for HTTPS requests: `https_proxy` /
// `HTTPS_PROXY` names an HTTP proxy that is asked to CONNECT, and `no_proxy` /
// `NO_PROXY` lists the hosts that are reached without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/error.hpp"

namespace kelvra::account {

struct HttpProxy {
  std::string host;
  std::uint16_t port = 80;
  // "user:password" from the proxy address, for Basic authentication.
  std::optional<std::string> credentials;
};

class ProxySettings {
 public:
  ProxySettings() = default;
  ProxySettings(std::optional<HttpProxy> proxy, std::string_view no_proxy_list);

  // Reads the process environment (lower-case names first, as curl does). A proxy
  // address that cannot be used is an error: the request must not silently bypass it.
  static Result<ProxySettings> from_environment();

  // The proxy for a request to `host`, or nothing when the request goes direct.
  [[nodiscard]] std::optional<HttpProxy> proxy_for(std::string_view host) const;

 private:
  [[nodiscard]] bool bypasses(std::string_view host) const;

  std::optional<HttpProxy> proxy_;
  std::vector<std::string> no_proxy_;  // lower case, leading dots removed
};

// Reads "http://[user:password@]host[:port][/]" (the scheme may be left out).
Result<HttpProxy> parse_proxy_url(std::string_view url);

}  // namespace kelvra::account
