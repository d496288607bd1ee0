/*
 * Converts between bytes and base64 text by treating a letter's position in the alphabet as its
 * 6-bit value. The encoder and decoder share the same two tables, so the choice of alphabet
 * changes only the last two letters.
 */
#include "core/outbound/base64.hpp"

namespace kelvra {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view letters(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::Standard ? kStandard : kUrlSafe;
}

int value_of(char c, Base64Alphabet alphabet) {
  const auto pos = letters(alphabet).find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  // Padding, if present, must complete the last group exactly.
  std::size_t pad = 0;
  while (!text.empty() && text.back() == '=') {
    text.remove_suffix(1);
    ++pad;
  }
  // "QQ==" passes with 2 letters and 2 signs; "QQ=" is refused because 3 is not a multiple of 4.
  if (pad > 0 && (pad > 2 || (text.size() + pad) % 4 != 0)) return std::nullopt;
  // A lone last letter carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value_of(c, alphabet);
    // An '=' before the end is also refused here, as it is in neither alphabet.
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits already written stay in acc above the wanted byte; the cast drops them.
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // "QQ" leaves four zero bits after the byte 65, while "QR" leaves 0001 and is refused, so two
  // texts cannot decode to the same byte.
  if ((acc & ((1U << bits) - 1)) != 0) return std::nullopt;  // trailing bits must be zero
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet) {
  const auto table = letters(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The absent bytes count as zero: the single byte 65 gives the values 16 and 16, hence "QQ==".
    const std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += rest == 2 ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace kelvra
