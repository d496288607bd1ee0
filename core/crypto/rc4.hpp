// RC4 key stream (kept out of libcrypto's default provider, so written here).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kelvra::crypto {

class Rc4 {
 public:
  explicit Rc4(std::span<const std::uint8_t> key) noexcept;
  void apply(std::span<std::uint8_t> data) noexcept;

 private:
  std::array<std::uint8_t, 256> s_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

}  // namespace kelvra::crypto
