// Standard base64: the RFC 4648 alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/"), "="
// padding, no line breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// Always padded to a multiple of four characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Strict decoding. Accepted: characters of the standard alphabet only, optionally
// followed by "=" padding that may be omitted or shortened. Refused (nothing): more
// "=" than the canonical count, a "=" inside the text, white space or line breaks
// anywhere, the URL-safe "-" and "_", a length that no encoding can have, and a last
// character whose spare low bits are not zero. The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kelvra
