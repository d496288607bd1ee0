// Giving back the heap that a burst of work freed.
//
// glibc keeps freed memory in its arenas, so after a flood of connections or questions
// has drained the process would stay at its peak size. Each unit of work holds the count
// while it runs; when the count falls back to 0 after it had reached `burst`, the free
// memory of every heap arena is returned to the system once.
#pragma once

#include <atomic>
#include <cstddef>

namespace kelvra::runtime {

// Returns the free memory of every heap arena to the system (malloc_trim).
void release_free_heap() noexcept;

class HeapReleaseAfterBurst {
 public:
  using Release = void (*)() noexcept;

  explicit HeapReleaseAfterBurst(std::size_t burst, Release release = release_free_heap) noexcept
      : burst_(burst), release_(release) {}

  void enter() noexcept;
  void leave() noexcept;

 private:
  std::size_t burst_;
  Release release_;
  std::atomic<std::size_t> running_{0};
  std::atomic<bool> burst_seen_{false};
};

}  // namespace kelvra::runtime
