/*
 * Wraps the hasher of the BLAKE3 library: each call sets up its own state on the stack, feeds it
 * and finalizes it, so nothing is kept between calls.
 */
#include "core/crypto/blake3.hpp"

#include <blake3.h>

namespace kelvra::crypto {

std::array<std::uint8_t, kBlake3OutLen> blake3_hash(std::span<const std::uint8_t> data) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, data.data(), data.size());
  std::array<std::uint8_t, kBlake3OutLen> out{};
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

void blake3_derive_key(std::string_view context, std::initializer_list<std::span<const std::uint8_t>> material,
                       std::span<std::uint8_t> out) {
  blake3_hasher hasher;
  blake3_hasher_init_derive_key_raw(&hasher, context.data(), context.size());
  // Parts run together without a separator: "ab", "c" and "a", "bc" derive the same key.
  for (auto part : material) blake3_hasher_update(&hasher, part.data(), part.size());
  blake3_hasher_finalize(&hasher, out.data(), out.size());
}

}  // namespace kelvra::crypto
