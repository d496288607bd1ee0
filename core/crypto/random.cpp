#include "core/crypto/random.hpp"

#include <cstdlib>

#include <openssl/rand.h>

namespace kelvra::crypto {

void random_bytes(std::span<std::uint8_t> out) noexcept {
  // libcrypto's generator is seeded from the system and keeps per-thread state.
  // It only fails when the system source is unusable, which leaves nothing safe to do.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

std::uint32_t random_u32() noexcept {
  std::uint8_t b[4];
  random_bytes(b);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

}  // namespace kelvra::crypto
