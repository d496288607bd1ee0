// The TLS 1.3 key schedule (RFC 8446 section 7) and record protection, on libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "core/common/bytes.hpp"
#include "core/common/error.hpp"
#include "core/tls/openssl_ptr.hpp"

namespace kelvra::tls {

inline constexpr std::uint16_t kTlsAes128GcmSha256 = 0x1301;
inline constexpr std::uint16_t kTlsAes256GcmSha384 = 0x1302;
inline constexpr std::uint16_t kTlsChacha20Poly1305Sha256 = 0x1303;
inline constexpr std::uint16_t kTls13Suites[] = {kTlsAes128GcmSha256, kTlsAes256GcmSha384, kTlsChacha20Poly1305Sha256};

// What a cipher suite needs: its hash and its AEAD.
struct CipherSuite {
  std::uint16_t id;
  const EVP_MD* hash;
  const EVP_CIPHER* aead;
  std::size_t key_length;
  std::size_t hash_length() const { return static_cast<std::size_t>(EVP_MD_get_size(hash)); }
};

// The suite for `id`, or nothing for a suite this client does not offer.
std::optional<CipherSuite> find_cipher_suite(std::uint16_t id);

Bytes hkdf_extract(const EVP_MD* hash, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm);
// HKDF-Expand-Label with the "tls13 " prefix.
Bytes hkdf_expand_label(const EVP_MD* hash, std::span<const std::uint8_t> secret, std::string_view label,
                        std::span<const std::uint8_t> context, std::size_t length);
Bytes hmac(const EVP_MD* hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
Bytes digest(const EVP_MD* hash, std::span<const std::uint8_t> data);

// The running hash of the handshake messages.
class Transcript {
 public:
  void add(std::span<const std::uint8_t> message) { messages_.insert(messages_.end(), message.begin(), message.end()); }
  // The hash of everything added so far.
  Bytes hash(const EVP_MD* md) const { return digest(md, messages_); }
  // After a HelloRetryRequest the first ClientHello is replaced by message_hash.
  void replace_with_message_hash(const EVP_MD* md);

 private:
  Bytes messages_;
};

// One direction of protected records: AEAD key, IV and sequence number.
class RecordProtection {
 public:
  RecordProtection(const CipherSuite& suite, std::span<const std::uint8_t> traffic_secret);

  // Seals `content` of `type` into a whole record (head included), appended to `out`.
  Status seal(std::uint8_t type, std::span<const std::uint8_t> content, Bytes& out);
  // Opens the body of a record whose 5-byte head is `head`; yields the inner content
  // type and leaves the plaintext in `plain`.
  Result<std::uint8_t> open(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body, Bytes& plain);

  // Moves to the next traffic secret (KeyUpdate).
  void update();

 private:
  void install(std::span<const std::uint8_t> secret);
  std::array<std::uint8_t, 12> nonce() const;

  CipherSuite suite_;
  Bytes secret_;
  Bytes key_;
  Bytes iv_;
  std::uint64_t sequence_ = 0;
  EvpCipherCtxPtr ctx_;
};

}  // namespace kelvra::tls
