#include "core/routing/route_decision.hpp"

namespace kelvra::routing {

std::string describe(const RouteDecision& decision) {
  std::string text(rules::to_string(decision.policy));
  const std::string mode = std::to_string(decision.proxy_mode);
  switch (decision.reason) {
    case RouteReason::WhiteHost: return text + ": white host";
    case RouteReason::Rule: return text + ": a rule, mode " + mode;
    case RouteReason::NoRule: return text + ": no rule, mode " + mode;
    case RouteReason::CountryTest: return text + ": no rule, country test of mode " + mode;
  }
  return text;
}

}  // namespace kelvra::routing
