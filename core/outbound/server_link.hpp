// Server links: "ss://" (clear, base64 user info and legacy forms) and "atls://".
//
// Refusals are OutboundError values (UrlParseError, ParseMethodErr). Texts that
// would quote the link quote its redacted form (redact_link), never the password.
#pragma once

#include <string_view>

#include "core/common/error.hpp"
#include "core/outbound/outbound_settings.hpp"

namespace kelvra::outbound {

// The AnyTLS client name used when a link names none.
inline constexpr std::string_view kDefaultAnyTlsClient = "kelvra/v1.0.0";

Result<OutboundSettings> parse_server_link(std::string_view link);
Result<SsServerConfig> parse_ss_url(std::string_view link);
Result<AnyTlsConfig> parse_atls_url(std::string_view link);

}  // namespace kelvra::outbound
