// GEOIP and IP-ASN rules with the GeoIP database they are answered from.
//
// The block exists only when the configuration names a GeoIP database; the rules are accepted
// then even if the database cannot be opened, and simply never match without it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

#include "core/rules/geoip_reader.hpp"
#include "core/rules/rule_policy.hpp"

namespace kelvra::rules {

class GeoIpRules {
 public:
  // "GEOIP" and "IP-ASN" alike: a value that is an unsigned 32-bit decimal number (an optional
  // leading "+", digits only) is an AS number; any other value, lower-cased, is a country code.
  // A repeated key takes the later policy.
  void add(std::string_view value, RulePolicy policy);

  void set_reader(std::unique_ptr<GeoIpReader> reader) { reader_ = std::move(reader); }
  [[nodiscard]] bool has_reader() const noexcept { return reader_ != nullptr; }

  // The country rule of the address's country, else the AS rule of its AS number.
  std::optional<RulePolicy> match(const boost::asio::ip::address& address) const;

  // True when the database places the address in country "cn". Needs the database and at
  // least one country rule; otherwise false.
  bool is_cn_address(const boost::asio::ip::address& address) const;

  [[nodiscard]] const std::unordered_map<std::string, RulePolicy>& country_rules() const noexcept {
    return country_rules_;
  }
  [[nodiscard]] const std::unordered_map<std::uint32_t, RulePolicy>& asn_rules() const noexcept { return asn_rules_; }

 private:
  std::unordered_map<std::string, RulePolicy> country_rules_;
  std::unordered_map<std::uint32_t, RulePolicy> asn_rules_;
  std::unique_ptr<GeoIpReader> reader_;
};

}  // namespace kelvra::rules
