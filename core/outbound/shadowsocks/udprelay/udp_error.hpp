// Failures of one shadowsocks UDP packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/common/error.hpp"

namespace kelvra::shadowsocks {

enum class UdpProtocolErrorKind : std::uint8_t {
  InvalidAddress,     // "invalid address in packet, <address error>"
  StreamTooShort,     // "packet too short, at least <iv> bytes, but only <n> bytes"
  AeadTooShortSalt,   // "packet too short for salt, at least <salt> bytes, but only <n> bytes"
  AeadTooShortTag,    // "packet too short for tag, at least 16 bytes, but only <n> bytes"
  AeadDecrypt,        // "decrypt payload failed"
  Ss2022TooShort,     // "packet too short, at least <min> bytes, but found <n> bytes"
  Ss2022Decrypt,      // "decrypt payload error"
  InvalidSocketType,  // "invalid socket type, expecting 1, but found <type>"
  InvalidTimestamp,   // "invalid timestamp <t> - now <now> = <t - now>"
  ForeignSession,     // a 2022 reply for another client session
  Replayed,           // a 2022 reply whose packet id was seen already
};

Error udp_invalid_address(const Error& address_error);
Error udp_stream_too_short(std::size_t iv_size, std::size_t length);
Error udp_aead_too_short_for_salt(std::size_t salt_size, std::size_t length);
Error udp_aead_too_short_for_tag(std::size_t length_after_salt);
Error udp_aead_decrypt_failed();
Error udp_2022_too_short(std::size_t minimum, std::size_t length);
Error udp_2022_decrypt_failed();
Error udp_invalid_socket_type(std::uint8_t expected, std::uint8_t found);
Error udp_invalid_timestamp(std::uint64_t timestamp, std::uint64_t now);
Error udp_foreign_session(std::uint64_t client_session_id);
Error udp_replayed(std::uint64_t server_session_id, std::uint64_t packet_id);

}  // namespace kelvra::shadowsocks
