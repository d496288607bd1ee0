// Standard reason phrases of HTTP status codes (RFC 9110, section 15).
#pragma once

#include <optional>
#include <string_view>

namespace kelvra::account {

// The phrase RFC 9110 gives the status code, or nothing for a code it does not define.
std::optional<std::string_view> standard_reason(unsigned status);

}  // namespace kelvra::account
