/*
 * Builds the errors of the 2022 TCP reader, with the figures of a failed check in the text where
 * there are any. All of them pass through one helper, which wraps the specific kind in the generic
 * I/O kind.
 */
#include "core/outbound/shadowsocks/tcprelay/ss2022_error.hpp"

#include <string>

#include "core/common/error_kinds.hpp"

namespace kelvra::shadowsocks {
namespace {

Error as_io(Ss2022TcpErrorKind kind, std::string text) { return Error(kind, std::move(text)).wrap(IoErrorKind::Other); }

}  // namespace

Error ss2022_header_too_short(std::size_t expected, std::size_t found) {
  return as_io(Ss2022TcpErrorKind::HeaderTooShort, "header too short, expecting " + std::to_string(expected) +
                                                       " bytes, but found " + std::to_string(found) + " bytes");
}

Error ss2022_tcp_error(Ss2022TcpErrorKind kind) {
  switch (kind) {
    case Ss2022TcpErrorKind::DecryptHeaderChunkError: return as_io(kind, "decrypt header chunk failed");
    case Ss2022TcpErrorKind::DecryptDataError: return as_io(kind, "decrypt data failed");
    case Ss2022TcpErrorKind::DecryptLengthError: return as_io(kind, "decrypt length failed");
    case Ss2022TcpErrorKind::UnmatchedSalt: return as_io(kind, "received TCP response header with unmatched salt");
    // Kinds that carry figures, such as InvalidTimestamp, have their own builders; passed here
    // they get only this general text.
    default: return as_io(kind, "shadowsocks 2022 stream error");
  }
}

Error ss2022_invalid_stream_type(std::uint8_t expected, std::uint8_t found) {
  return as_io(Ss2022TcpErrorKind::InvalidStreamType,
               "invalid stream type, expecting " + hex_byte(expected) + ", but found " + hex_byte(found));
}

Error ss2022_invalid_timestamp(std::uint64_t timestamp, std::uint64_t now) {
  // The unsigned subtraction wraps and the cast restores the sign: timestamp 100 at now 130 gives
  // -30, so a server clock behind ours shows as negative.
  const std::int64_t diff = std::int64_t(timestamp - now);
  return as_io(Ss2022TcpErrorKind::InvalidTimestamp, "invalid timestamp " + std::to_string(timestamp) + " - now " +
                                                         std::to_string(now) + " = " + std::to_string(diff));
}

}  // namespace kelvra::shadowsocks
