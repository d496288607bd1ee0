/*
 * Produces non-secret random numbers from xoshiro256++ state held per thread, so draws need no
 * lock. A thread's first draw seeds its state from random_bytes; later draws only step it. Bounded
 * draws take the top 32 bits of a step and scale them onto the range by multiplication.
 */
#include "core/crypto/fast_random.hpp"

#include <array>
#include <bit>

#include "core/crypto/random.hpp"

namespace kelvra::crypto {
namespace {

class Xoshiro256pp {
 public:
  Xoshiro256pp() {
    // From an all-zero state next() would return zero forever, so seeding repeats until some word
    // is nonzero.
    do {
      random_bytes({reinterpret_cast<std::uint8_t*>(s_.data()), sizeof s_});
    } while ((s_[0] | s_[1] | s_[2] | s_[3]) == 0);
  }

  std::uint64_t next() noexcept {
    const std::uint64_t result = std::rotl(s_[0] + s_[3], 23) + s_[0];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = std::rotl(s_[3], 45);
    return result;
  }

 private:
  std::array<std::uint64_t, 4> s_{};
};

Xoshiro256pp& generator() {
  thread_local Xoshiro256pp gen;
  return gen;
}

}  // namespace

std::uint64_t fast_random_u64() noexcept { return generator().next(); }

std::uint32_t fast_random_upto(std::uint32_t bound) noexcept {
  // Lemire's multiply-shift with rejection: unbiased over bound + 1 values.
  const std::uint64_t range = std::uint64_t(bound) + 1;
  for (;;) {
    const std::uint64_t x = generator().next() >> 32;
    const std::uint64_t m = x * range;
    const std::uint64_t low = m & 0xFFFFFFFFu;
    // With bound 2, range is 3 and 2^32 % 3 is 1, so only low == 0 is redrawn; the other 2^32 - 1
    // inputs split evenly over 0, 1 and 2.
    if (low >= (std::uint64_t(1) << 32) % range) return std::uint32_t(m >> 32);
  }
}

}  // namespace kelvra::crypto
