#include "core/inbound/dns/question_limit.hpp"

#include <malloc.h>

namespace kelvra {

QuestionLimit::Slot::~Slot() {
  if (limit_ != nullptr) limit_->release();
}

std::optional<QuestionLimit::Slot> QuestionLimit::try_take() noexcept {
  std::size_t current = in_flight_.load(std::memory_order_relaxed);
  do {
    if (current >= capacity_) {
      flooded_.store(true, std::memory_order_relaxed);
      return std::nullopt;
    }
  } while (!in_flight_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
  if (current + 1 >= trim_after_) flooded_.store(true, std::memory_order_relaxed);
  return Slot(*this);
}

void QuestionLimit::release() noexcept {
  if (in_flight_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (flooded_.exchange(false, std::memory_order_relaxed)) release_free_heap();
}

void release_free_heap() noexcept { ::malloc_trim(0); }

}  // namespace kelvra
