/*
 * Turns policies into display text and rule words into policies; the spellings differ, so "Proxy"
 * from one is not accepted by the other.
 */
#include "core/rules/rule_policy.hpp"

namespace kelvra::rules {

std::string_view to_string(RulePolicy policy) noexcept {
  switch (policy) {
    case RulePolicy::Proxy: return "Proxy";
    case RulePolicy::Direct: return "Direct";
    case RulePolicy::Reject: return "Reject";
  }
  // Reached only for a value cast from outside the enum, such as 3.
  return "Proxy";
}

std::optional<RulePolicy> parse_policy_word(std::string_view word) noexcept {
  if (word == "PROXY") return RulePolicy::Proxy;
  if (word == "DIRECT") return RulePolicy::Direct;
  if (word == "REJECT") return RulePolicy::Reject;
  return std::nullopt;
}

}  // namespace kelvra::rules
