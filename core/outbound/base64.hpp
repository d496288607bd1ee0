// Base64 as server links and the obfuscation head use it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

enum class Base64Alphabet : std::uint8_t {
  Standard,  // "+" and "/"
  UrlSafe,   // "-" and "_"
};

// Decodes with padding optional. Unused bits of the last character must be zero.
// Nothing on any other malformed input (wrong characters, bad padding, a lone character).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet);

// Encodes with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet);

}  // namespace kelvra
