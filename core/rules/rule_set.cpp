/*
 * Picks the tables to ask by the kind of destination and keeps decisions in a cache. The
 * constructor freezes the tables before any lookup can run. White hosts are not consulted by
 * `match_rules`, so a caller has to ask `match_white_host` itself.
 */
#include "core/rules/rule_set.hpp"

namespace kelvra::rules {

RuleSet::RuleSet(RuleTables tables, std::optional<WhiteHosts> white_hosts, std::size_t cache_capacity)
    : tables_(std::move(tables)), white_hosts_(std::move(white_hosts)), cache_(cache_capacity) {
  tables_.freeze();
}

bool RuleSet::match_white_host(const Address& target) const { return white_hosts_ && white_hosts_->contains(target); }

std::optional<RulePolicy> RuleSet::match_uncached(const Address& target) const {
  if (const auto* socket = std::get_if<SocketAddress>(&target)) {
    // A network hit wins over GeoIP, whatever their order in the rule files.
    if (auto hit = tables_.match_ip(socket->ip)) return hit;
    return tables_.match_geoip(socket->ip);
  }
  // No address is resolved here, so a domain never reaches the network or GeoIP rules.
  return tables_.match_host(std::get<DomainName>(target).host);
}

std::optional<RulePolicy> RuleSet::match_rules(const Address& target) {
  return cache_.lookup_or_match(target, [&] { return match_uncached(target); });
}

std::optional<RulePolicy> RuleSet::match_dns_name_rules(std::string_view name) const {
  return tables_.match_host(name);
}

bool RuleSet::is_cn_address(const boost::asio::ip::address& address) const { return tables_.is_cn_address(address); }

}  // namespace kelvra::rules
