/*
 * Sends each lookup to the tables that can answer it and stops at the first decision. `freeze` has
 * to run after the last rule is added and before the first match.
 */
#include "core/rules/rule_tables.hpp"

#include <string>

#include "core/rules/host_text.hpp"

namespace kelvra::rules {

void RuleTables::freeze() {
  keywords.freeze();
  networks.freeze();
}

std::optional<RulePolicy> RuleTables::match_host(std::string_view host) const {
  const std::string lowered = lower_ascii(host);
  const std::string_view key = domain_key(lowered);
  if (auto hit = domains.match_exact(key)) return hit;
  if (auto hit = domains.match_suffix(key)) return hit;
  // Keywords are tested against the whole lower-cased name rather than `key`, and decide only when
  // both domain lookups found nothing.
  return keywords.match(lowered);
}

std::optional<RulePolicy> RuleTables::match_ip(const boost::asio::ip::address& address) const {
  return networks.match(address);
}

std::optional<RulePolicy> RuleTables::match_geoip(const boost::asio::ip::address& address) const {
  if (!geoip) return std::nullopt;
  return geoip->match(address);
}

bool RuleTables::is_cn_address(const boost::asio::ip::address& address) const {
  return geoip && geoip->is_cn_address(address);
}

}  // namespace kelvra::rules
