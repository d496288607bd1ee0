// The AnyTLS padding scheme: which sizes the client's first packets are padded to.
// One scheme is current for the whole process; a server may push a new one, which
// reaches only connections opened later.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/common/error.hpp"

namespace kelvra::anytls {

struct PaddingScheme {
  std::string text;                            // the bytes as received
  std::string md5;                             // 32 lower-case hex digits of `text`
  std::map<std::string, std::string> entries;  // key = value lines
  std::uint32_t stop = 0;                      // writes from this packet number on are not padded
};

// The longest scheme text a server may push; longer ones are ignored.
inline constexpr std::size_t kMaxPushedSchemeText = 4096;
// Every drawn size is at most this, so that a padding frame always fits one frame.
inline constexpr std::int32_t kMaxPaddingSize = 65535;

enum class PaddingErrorKind : std::uint8_t { MissingStop, InvalidStop };

// Refusals: "missing 'stop' in padding scheme", "invalid 'stop' value".
Result<PaddingScheme> parse_padding_scheme(std::span<const std::uint8_t> text);
const PaddingScheme& default_padding_scheme();

// The sizes of packet `n`, drawn anew at each call; -1 stands for a check mark. Each
// size is clamped to kMaxPaddingSize.
std::vector<std::int32_t> padding_sizes(const PaddingScheme& scheme, std::uint32_t n);

// The current process-wide scheme (the built-in one until a server pushes another).
std::shared_ptr<const PaddingScheme> padding_factor();
// Puts a pushed scheme in place when it is at most kMaxPushedSchemeText bytes and
// parses; returns whether it did.
bool replace_padding_factor(std::span<const std::uint8_t> text);

}  // namespace kelvra::anytls
