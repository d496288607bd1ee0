#include "core/crypto/random.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/rand.h>
#include <pthread.h>
#include <sys/random.h>

namespace kelvra::crypto {
namespace {

// Fills `out` from the kernel's generator, waiting for it to be seeded at boot.
void system_random(std::span<std::uint8_t> out) noexcept {
  while (!out.empty()) {
    const ssize_t n = getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no usable system source leaves nothing safe to do
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

// Bumped in a forked child, whose copies of the batches are then stale.
std::atomic<unsigned> fork_generation{0};

void on_fork_child() noexcept { fork_generation.fetch_add(1, std::memory_order_relaxed); }

// One thread's read-ahead of system random bytes.
class PublicRandomBatch {
 public:
  PublicRandomBatch() noexcept {
    static const bool registered = pthread_atfork(nullptr, nullptr, on_fork_child) == 0;
    if (!registered) std::abort();
  }

  void take(std::span<std::uint8_t> out) noexcept {
    if (out.empty()) return;
    if (out.size() > bytes_.size()) return system_random(out);
    if (const unsigned generation = fork_generation.load(std::memory_order_relaxed); generation != generation_) {
      generation_ = generation;
      left_ = 0;
    }
    if (out.size() > left_) {
      system_random(bytes_);
      left_ = bytes_.size();
    }
    std::memcpy(out.data(), bytes_.data() + (bytes_.size() - left_), out.size());
    left_ -= out.size();
  }

 private:
  std::array<std::uint8_t, 4096> bytes_{};
  std::size_t left_ = 0;
  unsigned generation_ = fork_generation.load(std::memory_order_relaxed);
};

}  // namespace

void random_bytes(std::span<std::uint8_t> out) noexcept {
  // libcrypto's generator is seeded from the system and keeps per-thread state.
  // It only fails when the system source is unusable, which leaves nothing safe to do.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

std::uint32_t random_u32() noexcept {
  std::uint8_t b[4];
  random_bytes(b);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

void public_random_bytes(std::span<std::uint8_t> out) noexcept {
  thread_local PublicRandomBatch batch;
  batch.take(out);
}

}  // namespace kelvra::crypto
