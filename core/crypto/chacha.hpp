// The ChaCha stream cipher with a chosen number of rounds (20 for ChaCha20, 8 for
// ChaCha8), in the IETF layout (32-bit block counter, 96-bit nonce), and HChaCha, the
// key-derivation step of the extended-nonce variants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvra::crypto {

inline constexpr std::size_t kChachaKeySize = 32;
inline constexpr std::size_t kChachaNonceSize = 12;
inline constexpr std::size_t kChachaBlockSize = 64;
inline constexpr std::size_t kHChachaNonceSize = 16;

using ChachaKey = std::span<const std::uint8_t, kChachaKeySize>;
using ChachaNonce = std::span<const std::uint8_t, kChachaNonceSize>;

// One 64-byte key-stream block. `rounds` is even (8, 12 or 20).
void chacha_block(int rounds, ChachaKey key, std::uint32_t counter, ChachaNonce nonce,
                  std::span<std::uint8_t, kChachaBlockSize> out);

// XORs the key stream, starting at block `counter`, into `data`.
void chacha_xor(int rounds, ChachaKey key, ChachaNonce nonce, std::uint32_t counter, std::span<std::uint8_t> data);

// HChaCha: a 32-byte subkey from `key` and the first 16 bytes of an extended nonce.
std::array<std::uint8_t, kChachaKeySize> hchacha(int rounds, ChachaKey key,
                                                 std::span<const std::uint8_t, kHChachaNonceSize> nonce);

}  // namespace kelvra::crypto
