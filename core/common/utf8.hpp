// UTF-8 validity, as strict as the standard: no overlong forms, no surrogates, nothing
// above U+10FFFF.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvra {

bool is_valid_utf8(std::span<const std::uint8_t> bytes);
inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace kelvra
