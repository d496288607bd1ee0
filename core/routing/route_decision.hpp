// What the route decision answered for one destination, and which step answered.
#pragma once

#include <cstdint>
#include <string>

#include "core/rules/rule_policy.hpp"

namespace kelvra::routing {

// Which step of the decision gave the answer.
enum class RouteReason : std::uint8_t { WhiteHost, Rule, NoRule, CountryTest };

// A decision and why it came out so, for the connection log.
struct RouteDecision {
  rules::RulePolicy policy = rules::RulePolicy::Proxy;
  RouteReason reason = RouteReason::NoRule;
  std::int8_t proxy_mode = 0;
};

// "Direct: white host", "Proxy: a rule, mode 0", "Direct: no rule, mode 2",
// "Direct: no rule, country test of mode 3".
std::string describe(const RouteDecision& decision);

}  // namespace kelvra::routing
