// The key schedule of the shadowsocks 2022 edition: session ciphers of TCP connections
// and UDP sessions, and the identity headers through which multi-user servers find the
// user's key (one per identity key, in link order).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/common/error.hpp"
#include "core/crypto/aead.hpp"
#include "core/outbound/shadowsocks/method.hpp"

namespace kelvra::shadowsocks {

using IdentityKeySpan = std::span<const std::vector<std::uint8_t>>;

inline constexpr std::size_t kSs2022IdentityHeaderSize = 16;
// The largest payload of one 2022 chunk.
inline constexpr std::size_t kSs2022MaxChunk = 0xFFFF;
// The largest difference between a peer's timestamp and our clock that is accepted.
inline constexpr std::int64_t kSs2022MaxTimeSkew = 30;

// Seconds since 1970-01-01 UTC. Tests pass their own clock to play a skewed peer.
using UnixClock = std::function<std::uint64_t()>;
std::uint64_t system_unix_time();

// The AEAD of one TCP direction: AES-128/256-GCM (38, 39), ChaCha20-Poly1305 (40) or
// ChaCha8-Poly1305 (41) under BLAKE3-derive-key("shadowsocks 2022 session subkey",
// key || salt). Fails on a key of the wrong length.
Result<std::unique_ptr<crypto::Aead>> ss2022_tcp_session_cipher(SsMethod method, std::span<const std::uint8_t> key,
                                                                std::span<const std::uint8_t> salt);

// The AEAD of one UDP session: AES-GCM under the session subkey over key || session id
// (big-endian) for 38 and 39; XChaCha20-/XChaCha8-Poly1305 under the key itself for 40
// and 41.
Result<std::unique_ptr<crypto::Aead>> ss2022_udp_session_cipher(SsMethod method, std::span<const std::uint8_t> key,
                                                                std::uint64_t session_id);

// Checks that the user key and every identity key have the method's key length, as the
// AES block encryption of the identity and UDP headers needs. Identity keys exist only
// for 38 and 39; other methods with identity keys are refused too.
Status check_ss2022_keys(SsMethod method, std::span<const std::uint8_t> key, IdentityKeySpan identity_keys);

// TCP identity headers: for identity key i, AES-ECB under the first key-length bytes of
// BLAKE3-derive-key("shadowsocks 2022 identity subkey", identity key i || salt) over the
// first 16 bytes of BLAKE3(next key), the next key being identity key i+1 or, after the
// last, the user key. Keys must have passed check_ss2022_keys.
void append_tcp_identity_headers(SsMethod method, std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                                 std::span<const std::uint8_t> salt, std::vector<std::uint8_t>& out);

// UDP identity headers: AES-ECB under identity key i over the first 16 bytes of
// BLAKE3(next key) XOR the plaintext separate header.
void append_udp_identity_headers(std::span<const std::uint8_t> key, IdentityKeySpan identity_keys,
                                 std::span<const std::uint8_t, 16> separate_header, std::vector<std::uint8_t>& out);

}  // namespace kelvra::shadowsocks
