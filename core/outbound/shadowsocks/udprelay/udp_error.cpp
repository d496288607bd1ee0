/*
 * Builds the errors for single UDP packets, pairing each kind with a text that carries the
 * measured values. The packet decoder and the session's reply checks call these functions, and the
 * kind lets a caller tell failures apart without parsing text.
 */
#include "core/outbound/shadowsocks/udprelay/udp_error.hpp"

#include <string>

namespace kelvra::shadowsocks {
namespace {

using K = UdpProtocolErrorKind;
using std::to_string;

// The one place where kind and text are joined, so the functions below differ only in wording and
// numbers.
Error make(K kind, std::string text) { return Error(kind, std::move(text)); }

}  // namespace

// The address decoder's own text is appended, which keeps the precise cause although the kind
// changes.
Error udp_invalid_address(const Error& address_error) {
  return make(K::InvalidAddress, "invalid address in packet, " + address_error.text());
}
Error udp_stream_too_short(std::size_t iv_size, std::size_t length) {
  return make(K::StreamTooShort,
              "packet too short, at least " + to_string(iv_size) + " bytes, but only " + to_string(length) + " bytes");
}
Error udp_aead_too_short_for_salt(std::size_t salt_size, std::size_t length) {
  return make(K::AeadTooShortSalt, "packet too short for salt, at least " + to_string(salt_size) + " bytes, but only " +
                                       to_string(length) + " bytes");
}
// The length counts only what follows the salt: a 40-byte packet with a 32-byte salt reports 8.
Error udp_aead_too_short_for_tag(std::size_t length_after_salt) {
  return make(K::AeadTooShortTag,
              "packet too short for tag, at least 16 bytes, but only " + to_string(length_after_salt) + " bytes");
}
Error udp_aead_decrypt_failed() { return make(K::AeadDecrypt, "decrypt payload failed"); }
Error udp_2022_too_short(std::size_t minimum, std::size_t length) {
  return make(K::Ss2022TooShort,
              "packet too short, at least " + to_string(minimum) + " bytes, but found " + to_string(length) + " bytes");
}
Error udp_2022_decrypt_failed() { return make(K::Ss2022Decrypt, "decrypt payload error"); }
Error udp_invalid_socket_type(std::uint8_t expected, std::uint8_t found) {
  return make(K::InvalidSocketType,
              "invalid socket type, expecting " + to_string(expected) + ", but found " + to_string(found));
}
// The unsigned difference wraps and the cast restores its sign, so timestamp 100 at time 130
// prints -30.
Error udp_invalid_timestamp(std::uint64_t timestamp, std::uint64_t now) {
  return make(K::InvalidTimestamp, "invalid timestamp " + to_string(timestamp) + " - now " + to_string(now) + " = " +
                                       to_string(std::int64_t(timestamp - now)));
}
Error udp_foreign_session(std::uint64_t client_session_id) {
  return make(K::ForeignSession, "reply for another client session " + to_string(client_session_id));
}
// Both ids are given because packet ids are tracked separately for each server session.
Error udp_replayed(std::uint64_t server_session_id, std::uint64_t packet_id) {
  return make(K::Replayed,
              "replayed packet " + to_string(packet_id) + " of server session " + to_string(server_session_id));
}

}  // namespace kelvra::shadowsocks
