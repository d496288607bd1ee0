/*
 * Shuffles a 256-byte permutation under the key, then XORs data with bytes picked from it while it
 * keeps changing. The indices persist between calls, so data split into pieces meets the same key
 * stream.
 */
#include "core/crypto/rc4.hpp"

#include <utility>

namespace kelvra::crypto {

Rc4::Rc4(std::span<const std::uint8_t> key) noexcept {
  for (std::size_t k = 0; k < 256; ++k) s_[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < 256; ++k) {
    // The key repeats over the 256 steps, so it must not be empty.
    j = static_cast<std::uint8_t>(j + s_[k] + key[k % key.size()]);
    std::swap(s_[k], s_[j]);
  }
}

void Rc4::apply(std::span<std::uint8_t> data) noexcept {
  for (auto& byte : data) {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    byte ^= s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])];
  }
}

}  // namespace kelvra::crypto
