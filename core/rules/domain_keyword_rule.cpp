#include "core/rules/domain_keyword_rule.hpp"

#include <algorithm>

#include "core/rules/host_text.hpp"

namespace kelvra::rules {

bool KeywordRules::add(std::string_view keyword, RulePolicy policy) {
  std::string lowered = lower_ascii(keyword);
  for (const auto& present : rules_)
    if (lowered.find(present.keyword) != std::string::npos) return false;
  std::erase_if(rules_, [&](const KeywordRule& present) { return present.keyword.find(lowered) != std::string::npos; });
  rules_.push_back(KeywordRule{std::move(lowered), policy});
  return true;
}

void KeywordRules::freeze() { std::ranges::sort(rules_, {}, &KeywordRule::keyword); }

std::optional<RulePolicy> KeywordRules::match(std::string_view lowered_host) const {
  for (const auto& rule : rules_)
    if (lowered_host.find(rule.keyword) != std::string_view::npos) return rule.policy;
  return std::nullopt;
}

}  // namespace kelvra::rules
