// BLAKE3 hashing and key derivation over the official C implementation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace kelvra::crypto {

inline constexpr std::size_t kBlake3OutLen = 32;

// The 32-byte BLAKE3 hash of `data`.
std::array<std::uint8_t, kBlake3OutLen> blake3_hash(std::span<const std::uint8_t> data);

// BLAKE3 in key-derivation mode: `context` selects the purpose, the key material is
// the concatenation of `material` in order, and `out` receives as many bytes as it holds
// (a shorter output is a prefix of a longer one).
void blake3_derive_key(std::string_view context, std::initializer_list<std::span<const std::uint8_t>> material,
                       std::span<std::uint8_t> out);

}  // namespace kelvra::crypto
