#include "core/net/ipv4_spelling.hpp"

#include <array>
#include <cstdint>

namespace kelvra::net {

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part from `at`: decimal, octal after a leading 0, hexadecimal after 0x. Moves `at`
// past the digits; nothing when the part has no digit or exceeds 32 bits.
std::optional<std::uint32_t> read_part(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  unsigned base = 10;
  if (text[at] == '0') {
    base = 8;
    if (at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
      // "0x" must be followed by a hexadecimal digit; else the part is the 0 alone and the
      // "x" is a stray byte.
      if (at + 2 < text.size() && digit_value(text[at + 2]) >= 0) {
        base = 16;
        at += 2;
      }
    }
  }
  std::uint64_t value = 0;
  const std::size_t start = at;
  while (at < text.size()) {
    const int d = digit_value(text[at]);
    if (d < 0 || static_cast<unsigned>(d) >= base) break;
    value = value * base + static_cast<unsigned>(d);
    if (value > 0xffffffffu) return std::nullopt;
    ++at;
  }
  if (at == start) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<boost::asio::ip::address_v4> read_ipv4_spelling(std::string_view text) {
  std::array<std::uint32_t, 4> parts{};
  std::size_t count = 0;
  std::size_t at = 0;
  for (;;) {
    auto part = read_part(text, at);
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (at == text.size()) break;
    if (text[at] != '.' || count == 4) return std::nullopt;
    ++at;
  }
  // Every part but the last is one byte; the last fills the bytes that are left.
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (parts[i] > 0xff) return std::nullopt;
  const std::size_t last_bits = 8 * (5 - count);
  if (last_bits < 32 && parts[count - 1] >> last_bits != 0) return std::nullopt;
  std::uint32_t address = parts[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address |= parts[i] << (24 - 8 * i);
  return boost::asio::ip::address_v4(address);
}

}  // namespace kelvra::net
