/*
 * Counts running units of work and calls the release function when the last one leaves after a
 * burst, so each enter() needs exactly one leave().
 */
#include "core/runtime/heap_release.hpp"

#include <malloc.h>

namespace kelvra::runtime {

void release_free_heap() noexcept { ::malloc_trim(0); }

void HeapReleaseAfterBurst::enter() noexcept {
  // fetch_add gives the old count: with burst_ 3, the third unit running at once reads 2 and sets
  // the flag.
  if (running_.fetch_add(1, std::memory_order_relaxed) + 1 >= burst_)
    burst_seen_.store(true, std::memory_order_relaxed);
}

void HeapReleaseAfterBurst::leave() noexcept {
  if (running_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (burst_seen_.exchange(false, std::memory_order_relaxed)) release_();
}

}  // namespace kelvra::runtime
