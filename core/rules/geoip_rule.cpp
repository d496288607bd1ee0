#include "core/rules/geoip_rule.hpp"

#include <charconv>

#include "core/rules/host_text.hpp"

namespace kelvra::rules {

namespace {

std::optional<std::uint32_t> parse_as_number(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

}  // namespace

void GeoIpRules::add(std::string_view value, RulePolicy policy) {
  if (auto number = parse_as_number(value)) asn_rules_.insert_or_assign(*number, policy);
  else country_rules_.insert_or_assign(lower_ascii(value), policy);
}

std::optional<RulePolicy> GeoIpRules::match(const boost::asio::ip::address& address) const {
  if (!reader_) return std::nullopt;
  if (!country_rules_.empty()) {
    if (auto code = reader_->country_code(address)) {
      if (auto hit = country_rules_.find(*code); hit != country_rules_.end()) return hit->second;
    }
  }
  if (!asn_rules_.empty()) {
    if (auto number = reader_->asn(address)) {
      if (auto hit = asn_rules_.find(*number); hit != asn_rules_.end()) return hit->second;
    }
  }
  return std::nullopt;
}

bool GeoIpRules::is_cn_address(const boost::asio::ip::address& address) const {
  if (!reader_ || country_rules_.empty()) return false;
  auto code = reader_->country_code(address);
  return code && *code == "cn";
}

}  // namespace kelvra::rules
