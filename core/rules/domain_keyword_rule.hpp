// DOMAIN-KEYWORD rules: substrings of host names, kept as the shortest keywords only.
//
// No keyword in the store contains another: a new keyword that contains a present one is
// dropped (an exact repeat too, so the first policy stays); a new keyword contained in present
// ones replaces all of them with its own policy. An empty keyword thus replaces everything and
// blocks every later keyword. Keywords are stored lower-cased.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/rule_policy.hpp"

namespace kelvra::rules {

struct KeywordRule {
  std::string keyword;
  RulePolicy policy;
};

class KeywordRules {
 public:
  // `keyword` as written in the rule line (not trimmed). True when it was stored.
  bool add(std::string_view keyword, RulePolicy policy);

  // Orders the store by keyword, byte by byte; `match` scans it in that order.
  void freeze();

  // The policy of the first keyword that occurs in `lowered_host`.
  std::optional<RulePolicy> match(std::string_view lowered_host) const;

  [[nodiscard]] const std::vector<KeywordRule>& entries() const noexcept { return rules_; }

 private:
  std::vector<KeywordRule> rules_;
};

}  // namespace kelvra::rules
