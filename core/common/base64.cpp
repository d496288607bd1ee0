/*
 * Converts between bytes and Base64 text, 3 bytes to 4 characters of 6 bits each. Encoding indexes
 * the alphabet string; decoding uses the inverse table, built at compile time from the same
 * string, so the two directions cannot disagree. Decoding settles the padding and length first,
 * then the characters, then the spare bits of a short last group.
 */
#include "core/common/base64.hpp"

#include <array>

namespace kelvra {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> make_decode_table(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  // -1 marks every byte outside the alphabet; real values are 0 to 63.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kStandardDecode = make_decode_table(kStandard);
constexpr auto kUrlSafeDecode = make_decode_table(kUrlSafe);

std::string_view letters(Base64Alphabet alphabet) { return alphabet == Base64Alphabet::UrlSafe ? kUrlSafe : kStandard; }

const std::array<std::int8_t, 256>& decode_table(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::UrlSafe ? kUrlSafeDecode : kStandardDecode;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet) {
  const std::string_view table = letters(alphabet);
  std::string text;
  // The exact length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += table[(group >> 18) & 63];
    text += table[(group >> 12) & 63];
    text += table[(group >> 6) & 63];
    text += table[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero, which makes the spare bits zero as base64_decode demands. The
    // single byte 0x4D gives the values 19 and 16, hence "TQ==".
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
    text += table[(group >> 18) & 63];
    text += table[(group >> 12) & 63];
    text += rest == 2 ? table[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view data = text.substr(0, text.size() - padding);

  // A last group of one character cannot be; of two or three it carries 1 or 2 bytes
  // and allows at most 2 or 1 "=".
  const std::size_t tail = data.size() % 4;
  if (tail == 1) return std::nullopt;
  const std::size_t canonical_padding = tail == 0 ? 0 : 4 - tail;
  // Less padding than canonical passes: "TQ", "TQ=" and "TQ==" all decode to 0x4D, while "TQ==="
  // is refused.
  if (padding > canonical_padding) return std::nullopt;

  const auto& decode = decode_table(alphabet);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  std::size_t in_group = 0;
  for (char c : data) {
    const std::int8_t value = decode[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;  // outside the alphabet, "=" inside included
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++in_group == 4) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      in_group = 0;
    }
  }
  if (in_group == 2) {
    // Two characters hold 12 bits, one byte and 4 spare. "TR" ends in the value 17, which leaves a
    // spare bit set, so it is refused.
    if (group & 0x0F) return std::nullopt;  // spare bits must be zero
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (in_group == 3) {
    // Three characters hold 18 bits, two bytes and 2 spare.
    if (group & 0x03) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return bytes;
}

}  // namespace kelvra
