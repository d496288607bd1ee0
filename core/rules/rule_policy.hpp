// What a routing rule does with a destination.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvra::rules {

// One byte on every interface: PROXY 0, DIRECT 1, REJECT 2. Lookups that can find nothing
// answer `std::optional<RulePolicy>`; an empty optional is "no decision".
enum class RulePolicy : std::uint8_t { Proxy = 0, Direct = 1, Reject = 2 };

// "Proxy", "Direct", "Reject".
std::string_view to_string(RulePolicy policy) noexcept;

// The policy word of a rule line: exactly "PROXY", "DIRECT" or "REJECT" (case-sensitive).
std::optional<RulePolicy> parse_policy_word(std::string_view word) noexcept;

}  // namespace kelvra::rules
