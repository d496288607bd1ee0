// ChaCha-Poly1305 (the RFC 8439 construction, 12-byte nonce) and XChaCha-Poly1305
// (24-byte nonce), each with 20 or 8 ChaCha rounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/crypto/chacha.hpp"

namespace kelvra::crypto {

inline constexpr std::size_t kPoly1305TagSize = 16;
inline constexpr std::size_t kXChachaNonceSize = 24;

using Poly1305Tag = std::span<std::uint8_t, kPoly1305TagSize>;
using ConstPoly1305Tag = std::span<const std::uint8_t, kPoly1305TagSize>;

class ChachaPoly1305 {
 public:
  ChachaPoly1305(int rounds, ChachaKey key);

  // Encrypts `data` in place and writes its tag.
  void seal(ChachaNonce nonce, std::span<std::uint8_t> data, Poly1305Tag tag,
            std::span<const std::uint8_t> aad = {}) const;
  // Checks the tag, then decrypts `data` in place; false (data untouched) on a bad tag.
  [[nodiscard]] bool open(ChachaNonce nonce, std::span<std::uint8_t> data, ConstPoly1305Tag tag,
                          std::span<const std::uint8_t> aad = {}) const;

 private:
  int rounds_;
  std::array<std::uint8_t, kChachaKeySize> key_;
};

class XChachaPoly1305 {
 public:
  using Nonce = std::span<const std::uint8_t, kXChachaNonceSize>;

  XChachaPoly1305(int rounds, ChachaKey key);

  void seal(Nonce nonce, std::span<std::uint8_t> data, Poly1305Tag tag, std::span<const std::uint8_t> aad = {}) const;
  [[nodiscard]] bool open(Nonce nonce, std::span<std::uint8_t> data, ConstPoly1305Tag tag,
                          std::span<const std::uint8_t> aad = {}) const;

 private:
  int rounds_;
  std::array<std::uint8_t, kChachaKeySize> key_;
};

}  // namespace kelvra::crypto
