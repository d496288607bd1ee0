/*
 * Decides whether a target is refused, sent directly or proxied. The white-host list is asked
 * first, then the rules, whose answer is combined with the proxy mode; a case left open there goes
 * to a DNS lookup and a country test of the addresses. The result carries the reason and, past the
 * white-host step, the mode that was applied.
 */
#include "core/routing/route.hpp"

#include "core/routing/context.hpp"

namespace kelvra::routing {

std::optional<rules::RulePolicy> apply_proxy_mode(std::int8_t proxy_mode,
                                                  std::optional<rules::RulePolicy> rule_result) {
  if (rule_result) {
    // Mode 0 turns a Direct rule into Proxy but leaves Reject standing; in the other modes the
    // rule's answer is final.
    if (proxy_mode == 0 && *rule_result != rules::RulePolicy::Reject) return rules::RulePolicy::Proxy;
    return rule_result;
  }
  switch (proxy_mode) {
    case 2:
    case 4: return rules::RulePolicy::Direct;
    // Left open, which makes `decide_route` go on to the country test.
    case 3: return std::nullopt;
    default: return rules::RulePolicy::Proxy;
  }
}

namespace {

// Mode 3 without a rule: a domain goes direct when all its addresses are in "cn".
boost::asio::awaitable<rules::RulePolicy> decide_by_country(const rules::RuleSet& rules, const net::DnsContext& dns,
                                                            const Address& target) {
  const auto* name = std::get_if<DomainName>(&target);
  if (name == nullptr || !rules.has_geoip_reader()) co_return rules::RulePolicy::Proxy;
  auto addresses = co_await net::bare_resolve(dns, name->host);
  if (!addresses || addresses->empty()) co_return rules::RulePolicy::Proxy;
  // One address outside is enough: a name with one address in "cn" and one elsewhere is proxied.
  for (const auto& address : *addresses)
    if (!rules.is_cn_address(address)) co_return rules::RulePolicy::Proxy;
  co_return rules::RulePolicy::Direct;
}

}  // namespace

boost::asio::awaitable<RouteDecision> decide_route(rules::RuleSet& rules, const net::DnsContext& dns,
                                                   const std::atomic<std::int8_t>& proxy_mode, Address target) {
  if (rules.match_white_host(target)) co_return RouteDecision{rules::RulePolicy::Direct, RouteReason::WhiteHost, 0};
  const std::optional<rules::RulePolicy> rule_result = rules.match_rules(target);
  // Read once, so the reported mode is the one applied even if it changes during the DNS wait
  // below.
  const std::int8_t mode = proxy_mode.load(std::memory_order_relaxed);
  const RouteReason reason = rule_result ? RouteReason::Rule : RouteReason::NoRule;
  if (auto answer = apply_proxy_mode(mode, rule_result)) co_return RouteDecision{*answer, reason, mode};
  const rules::RulePolicy by_country = co_await decide_by_country(rules, dns, target);
  co_return RouteDecision{by_country, RouteReason::CountryTest, mode};
}

// The context's parts are used by reference across the DNS wait, so `context` must outlive the
// awaitable.
boost::asio::awaitable<RouteDecision> decide_route(const AppContext& context, Address target) {
  co_return co_await decide_route(*context.rules, *context.dns, context.control->proxy_mode, std::move(target));
}

boost::asio::awaitable<std::optional<std::string>> reverse_fake_lookup(FakeDns& fake_dns,
                                                                       boost::asio::ip::address address) {
  co_return fake_dns.domain_for(address);
}

}  // namespace kelvra::routing
