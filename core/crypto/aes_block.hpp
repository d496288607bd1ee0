// Single-block AES (electronic code book on exactly one 16-byte block, no padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kelvra::crypto {

inline constexpr std::size_t kAesBlockSize = 16;

using AesBlock = std::span<std::uint8_t, kAesBlockSize>;

class AesBlockCipher {
 public:
  // A key of 16, 24 or 32 bytes selects AES-128, -192 or -256; other lengths give nothing.
  static std::optional<AesBlockCipher> create(std::span<const std::uint8_t> key);

  void encrypt(AesBlock block) const;
  void decrypt(AesBlock block) const;

 private:
  struct Contexts;
  explicit AesBlockCipher(std::shared_ptr<const Contexts> ctx) : ctx_(std::move(ctx)) {}
  std::shared_ptr<const Contexts> ctx_;
};

}  // namespace kelvra::crypto
