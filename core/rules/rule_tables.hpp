// The rule tables that the rule files fill: exact and suffix domains, keywords, networks and
// the optional GeoIP block.
//
// Filled once by `load_rule_file` for each rule file, then frozen into the ordered lists that
// matching walks; read-only from then on.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "core/rules/cidr_rule.hpp"
#include "core/rules/domain_keyword_rule.hpp"
#include "core/rules/domain_rule.hpp"
#include "core/rules/geoip_rule.hpp"
#include "core/rules/rule_policy.hpp"

namespace kelvra::rules {

struct RuleTables {
  DomainRules domains;
  KeywordRules keywords;
  CidrRules networks;
  // Present exactly when the configuration names a GeoIP database.
  std::optional<GeoIpRules> geoip;

  void freeze();

  // A host name against the exact, suffix and keyword rules, in this order; letter case does
  // not matter.
  std::optional<RulePolicy> match_host(std::string_view host) const;
  // An IP address against the networks.
  std::optional<RulePolicy> match_ip(const boost::asio::ip::address& address) const;
  // The GEOIP and IP-ASN rules; no decision without the database.
  std::optional<RulePolicy> match_geoip(const boost::asio::ip::address& address) const;
  bool is_cn_address(const boost::asio::ip::address& address) const;
};

}  // namespace kelvra::rules
