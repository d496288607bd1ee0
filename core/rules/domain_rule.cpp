#include "core/rules/domain_rule.hpp"

#include "core/rules/host_text.hpp"

namespace kelvra::rules {

bool DomainRules::add_first_wins(Map& map, std::string_view value, RulePolicy policy) {
  return map.try_emplace(lower_ascii(domain_key(value)), policy).second;
}

bool DomainRules::add_exact(std::string_view value, RulePolicy policy) { return add_first_wins(exact_, value, policy); }

bool DomainRules::add_suffix(std::string_view value, RulePolicy policy) {
  return add_first_wins(suffix_, value, policy);
}

std::optional<RulePolicy> DomainRules::find(const Map& map, std::string_view key) {
  auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

std::optional<RulePolicy> DomainRules::match_exact(std::string_view key) const { return find(exact_, key); }

std::optional<RulePolicy> DomainRules::match_suffix(std::string_view key) const {
  if (key.empty() || suffix_.empty()) return std::nullopt;
  while (true) {
    if (auto hit = find(suffix_, key)) return hit;
    const auto dot = key.find('.');
    if (dot == std::string_view::npos || dot + 1 == key.size()) return std::nullopt;
    key.remove_prefix(dot + 1);
  }
}

}  // namespace kelvra::rules
