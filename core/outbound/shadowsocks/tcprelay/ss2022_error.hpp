// Failures of the 2022 TCP reader. Each reaches the caller as an I/O error of the
// generic kind whose text is the failure's text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/common/error.hpp"

namespace kelvra::shadowsocks {

enum class Ss2022TcpErrorKind : std::uint8_t {
  HeaderTooShort,           // "header too short, expecting <n> bytes, but found <m> bytes"
  DecryptHeaderChunkError,  // "decrypt header chunk failed"
  DecryptDataError,         // "decrypt data failed"
  DecryptLengthError,       // "decrypt length failed"
  InvalidStreamType,        // "invalid stream type, expecting 0x1, but found 0x<t>"
  InvalidTimestamp,         // "invalid timestamp <t> - now <now> = <t - now>"
  UnmatchedSalt,            // "received TCP response header with unmatched salt"
};

Error ss2022_header_too_short(std::size_t expected, std::size_t found);
Error ss2022_tcp_error(Ss2022TcpErrorKind kind);  // for the kinds without details
Error ss2022_invalid_stream_type(std::uint8_t expected, std::uint8_t found);
Error ss2022_invalid_timestamp(std::uint64_t timestamp, std::uint64_t now);

}  // namespace kelvra::shadowsocks
