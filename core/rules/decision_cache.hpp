// The rule results of the destinations decided last, so repeated destinations skip the scans.
//
// A least-recently-used table of 32 destinations (the whole `Address`, port included) to the
// policy the rules gave them, without time expiry. Only matches are kept: a destination that
// no rule matched is decided anew each time. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

#include "core/common/address.hpp"
#include "core/common/lru_table.hpp"
#include "core/rules/address_hash.hpp"
#include "core/rules/rule_policy.hpp"

namespace kelvra::rules {

class DecisionCache {
 public:
  static constexpr std::size_t kCapacity = 32;

  explicit DecisionCache(std::size_t capacity = kCapacity) : table_(capacity) {}

  // The cached result for `target`, or else `match()` run under the cache lock and its result
  // cached when it found one. The lock serialises all lookups, matches and inserts.
  template <class Match>
  std::optional<RulePolicy> lookup_or_match(const Address& target, Match&& match) {
    std::lock_guard lock(mutex_);
    if (const RulePolicy* hit = table_.get(target)) return *hit;
    std::optional<RulePolicy> result = match();
    if (result) table_.insert(target, *result);
    return result;
  }

  [[nodiscard]] std::size_t size() const {
    std::lock_guard lock(mutex_);
    return table_.size();
  }
  [[nodiscard]] bool contains(const Address& target) const {
    std::lock_guard lock(mutex_);
    return table_.contains(target);
  }

 private:
  mutable std::mutex mutex_;
  LruTable<Address, RulePolicy, AddressHash> table_;
};

}  // namespace kelvra::rules
