/*
 * Counts questions in flight without a lock: taking a slot raises the count, destroying it lowers
 * the count, and the release that reaches zero frees heap memory after a flood.
 */
#include "core/inbound/dns/question_limit.hpp"

#include "core/runtime/heap_release.hpp"

namespace kelvra::dns {

QuestionLimit::Slot::~Slot() {
  // A moved-from slot holds null, so each place is given back once.
  if (limit_ != nullptr) limit_->release();
}

std::optional<QuestionLimit::Slot> QuestionLimit::try_take(const std::shared_ptr<QuestionLimit>& limit) noexcept {
  QuestionLimit& self = *limit;
  std::size_t current = self.in_flight_.load(std::memory_order_relaxed);
  // A failed exchange reloads `current`, so the capacity is checked again before each retry.
  do {
    if (current >= self.capacity_) {
      self.flooded_.store(true, std::memory_order_relaxed);
      return std::nullopt;
    }
  } while (!self.in_flight_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
  if (current + 1 >= self.trim_after_) self.flooded_.store(true, std::memory_order_relaxed);
  return Slot(limit);
}

void QuestionLimit::release() noexcept {
  if (in_flight_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (flooded_.exchange(false, std::memory_order_relaxed)) runtime::release_free_heap();
}

}  // namespace kelvra::dns
