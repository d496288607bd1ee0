// Base64 of RFC 4648 with "=" padding and no line breaks, in the standard alphabet
// ("A"-"Z", "a"-"z", "0"-"9", "+", "/") or the URL-safe one ("-" and "_" for "+" and "/").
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

// Always padded to a multiple of four characters.
std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet = Base64Alphabet::Standard);
inline std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), alphabet);
}

// Strict decoding. Accepted: characters of the chosen alphabet only, optionally
// followed by "=" padding that may be omitted or shortened. Refused (nothing): more
// "=" than the canonical count, a "=" inside the text, white space or line breaks
// anywhere, characters of the other alphabet, a length that no encoding can have,
// and a last character whose spare low bits are not zero. The empty text decodes
// to no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                       Base64Alphabet alphabet = Base64Alphabet::Standard);

}  // namespace kelvra
