// The loaded routing rules of one engine context, with their decision cache.
//
// Everything but the decision cache is fixed once built; a `RuleSet` is shared by every task
// that decides a route.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "core/common/address.hpp"
#include "core/rules/decision_cache.hpp"
#include "core/rules/rule_policy.hpp"
#include "core/rules/rule_tables.hpp"
#include "core/rules/white_host_rule.hpp"

namespace kelvra::rules {

class RuleSet {
 public:
  // `tables` are frozen here. `white_hosts` is absent when the configuration has none.
  RuleSet(RuleTables tables, std::optional<WhiteHosts> white_hosts,
          std::size_t cache_capacity = DecisionCache::kCapacity);

  // True when the destination is a white host.
  bool match_white_host(const Address& target) const;

  // The rule result for a destination: from the cache, else the networks (IP destinations) or
  // the exact, suffix and keyword rules (domains), then the GeoIP rules; a match is cached.
  std::optional<RulePolicy> match_rules(const Address& target);

  // The rule result for a DNS query name (without its final dot): exact, suffix and keyword
  // rules only; no cache, no white hosts, no networks, no GeoIP.
  std::optional<RulePolicy> match_dns_name_rules(std::string_view name) const;

  // True when the GeoIP database places the address in "cn" (needs a country rule loaded).
  bool is_cn_address(const boost::asio::ip::address& address) const;
  [[nodiscard]] bool has_geoip_reader() const noexcept { return tables_.geoip && tables_.geoip->has_reader(); }

  [[nodiscard]] const RuleTables& tables() const noexcept { return tables_; }
  [[nodiscard]] const std::optional<WhiteHosts>& white_hosts() const noexcept { return white_hosts_; }
  [[nodiscard]] DecisionCache& decision_cache() noexcept { return cache_; }

 private:
  std::optional<RulePolicy> match_uncached(const Address& target) const;

  RuleTables tables_;
  std::optional<WhiteHosts> white_hosts_;
  DecisionCache cache_;
};

}  // namespace kelvra::rules
