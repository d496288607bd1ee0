// DOMAIN and DOMAIN-SUFFIX rules: hashed maps from a lower-case host text to a policy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/rules/rule_policy.hpp"

namespace kelvra::rules {

class DomainRules {
 public:
  // Both adders take the value field of a rule line and store its `domain_key`, lower-cased.
  // A key that is present keeps its first policy; the result says whether the rule was taken.
  bool add_exact(std::string_view value, RulePolicy policy);
  bool add_suffix(std::string_view value, RulePolicy policy);

  // `key` is the host's `domain_key`, lower-cased.
  std::optional<RulePolicy> match_exact(std::string_view key) const;
  // The whole key, then the text after each successive "."; the first hit wins. An empty key
  // never matches.
  std::optional<RulePolicy> match_suffix(std::string_view key) const;

  [[nodiscard]] std::size_t exact_size() const noexcept { return exact_.size(); }
  [[nodiscard]] std::size_t suffix_size() const noexcept { return suffix_.size(); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  using Map = std::unordered_map<std::string, RulePolicy, TextHash, std::equal_to<>>;

  static bool add_first_wins(Map& map, std::string_view value, RulePolicy policy);
  static std::optional<RulePolicy> find(const Map& map, std::string_view key);

  Map exact_;
  Map suffix_;
};

}  // namespace kelvra::rules
