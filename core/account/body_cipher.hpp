// The body cipher: a text's UTF-8 bytes, padded by PKCS#7, encrypted with AES-256 in
// CBC mode under an all-zero IV, written as standard base64. Deterministic: the same
// text and key always give the same cipher text. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/account/body_key.hpp"

namespace kelvra::account {

// Codes of a refused cipher text, carried in the failure branch of decrypt_text.
inline constexpr std::int32_t kDecryptNotBase64 = -1;
inline constexpr std::int32_t kDecryptBadCipher = 0;  // length or padding
inline constexpr std::int32_t kDecryptNotUtf8 = -2;

// Encrypts any text, the empty text included.
std::string encrypt_text(std::string_view text, const BodyKey& key);
inline std::string encrypt_text(std::string_view text) { return encrypt_text(text, body_key()); }

// The plain text, or kDecryptNotBase64 (not acceptable base64), kDecryptBadCipher
// (the bytes are not a whole number of blocks, or the padding is not 1 to 16 bytes of
// its own length) or kDecryptNotUtf8.
std::expected<std::string, std::int32_t> decrypt_text(std::string_view cipher_text, const BodyKey& key);
inline std::expected<std::string, std::int32_t> decrypt_text(std::string_view cipher_text) {
  return decrypt_text(cipher_text, body_key());
}

// The CBC layer on its own, for other keys (AES-128, -192 or -256 by the key's
// length: 16, 24 or 32 bytes). Encryption pads; decryption checks and removes the
// padding and gives nothing for a bad length, a bad pad or an unusable key.
std::vector<std::uint8_t> cbc_encrypt_padded(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> key);
std::optional<std::vector<std::uint8_t>> cbc_decrypt_padded(std::span<const std::uint8_t> cipher,
                                                            std::span<const std::uint8_t> key);

}  // namespace kelvra::account
