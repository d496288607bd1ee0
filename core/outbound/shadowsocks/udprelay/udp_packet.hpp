// The shadowsocks UDP packet codec for every method: plain ("none"), stream ciphers,
// AEAD (salt, sealed address and payload, tag; zero nonce under the HKDF-SHA1 subkey)
// and the 2022 edition (AES: encrypted separate header, identity headers, sealed body;
// ChaCha: 24-byte nonce and sealed body).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/outbound/shadowsocks/method.hpp"
#include "core/outbound/shadowsocks/ss2022_keys.hpp"

namespace kelvra::shadowsocks {

// The identifiers of a 2022 reply.
struct Ss2022ReplyIds {
  std::uint64_t server_session_id = 0;
  std::uint64_t packet_id = 0;
  std::uint64_t client_session_id = 0;
};

struct DecodedUdpPacket {
  std::size_t payload_length = 0;  // the payload now starts the buffer
  Address source;
  std::optional<Ss2022ReplyIds> ids;  // 2022 methods only
};

// The bytes a client packet has in front of and behind the address and payload at most
// (prefix, identity headers, fixed fields, tag); padding comes on top.
std::size_t udp_packet_overhead(SsMethod method, std::size_t identity_key_count);

// Appends one client packet to `out`. The session id and packet id are used by the 2022
// methods only; `now` is the 2022 timestamp. Fails only for a destination name over 255
// bytes or keys of the wrong length (checked when a session is made).
Status encrypt_udp_packet(SsMethod method, std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                          const Address& target, std::uint64_t session_id, std::uint64_t packet_id,
                          std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out, std::uint64_t now);

// The same with the random prefix of the stream, AEAD and 2022 ChaCha methods (IV, salt
// or nonce) given by the caller, for known-answer checks.
Status encrypt_udp_packet_with_prefix(SsMethod method, std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                                      const Address& target, std::uint64_t session_id, std::uint64_t packet_id,
                                      std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out,
                                      std::uint64_t now, std::span<const std::uint8_t> random_prefix);

// Decodes one server packet in place: on success the payload is moved to the start of
// `packet`. Every field is bounds-checked; nothing past the datagram is read. The 2022
// identifiers are returned for the session to check.
Result<DecodedUdpPacket> decrypt_udp_packet(SsMethod method, std::span<const std::uint8_t> key,
                                            std::span<std::uint8_t> packet, std::uint64_t now);

// The smallest 2022 reply: prefix, type, timestamp, client session id, padding length
// and tag (51 bytes for AES, 75 for ChaCha).
std::size_t ss2022_min_reply_size(SsMethod method);

}  // namespace kelvra::shadowsocks
