// The route decision: PROXY, DIRECT or REJECT for one destination.
//
// White hosts go direct in every mode. Otherwise the rules (through the decision cache) give a
// result, and the proxy mode, read once per decision, turns it into the answer:
//
//   mode   a rule matched                      no rule matched
//   0      PROXY, except REJECT stays REJECT   PROXY
//   1      the rule's policy                   PROXY
//   2, 4   the rule's policy                   DIRECT
//   3      the rule's policy                   domain: DIRECT when every address it resolves
//                                              to is in "cn", else PROXY; IP: PROXY
//   other  the rule's policy                   PROXY
//
// The cache holds rule results, not answers, so a mode change applies to cached destinations
// at once. A decision never fails: every failure on the way gives PROXY.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/common/address.hpp"
#include "core/net/dns_context.hpp"
#include "core/routing/fake_dns.hpp"
#include "core/routing/route_decision.hpp"
#include "core/rules/rule_policy.hpp"
#include "core/rules/rule_set.hpp"

namespace kelvra::routing {

// The answer for a rule result under a proxy mode, when no country test is needed: every case
// of the table but mode 3 without a match, which gives nothing.
std::optional<rules::RulePolicy> apply_proxy_mode(std::int8_t proxy_mode, std::optional<rules::RulePolicy> rule_result);

struct AppContext;

// The engine context's decision: its rules, bare resolver and current proxy mode.
boost::asio::awaitable<RouteDecision> decide_route(const AppContext& context, Address target);

// The whole decision over its parts; `dns` serves the country test of mode 3.
boost::asio::awaitable<RouteDecision> decide_route(rules::RuleSet& rules, const net::DnsContext& dns,
                                                   const std::atomic<std::int8_t>& proxy_mode, Address target);

// The domain a fake address was handed out for, renewing the binding; nothing for an address
// that is not bound (or no longer).
boost::asio::awaitable<std::optional<std::string>> reverse_fake_lookup(FakeDns& fake_dns,
                                                                       boost::asio::ip::address address);

}  // namespace kelvra::routing
