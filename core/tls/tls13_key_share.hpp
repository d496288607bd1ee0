// Ephemeral key exchange of the TLS 1.3 client: X25519, P-256 and P-384.
#pragma once

#include <cstdint>
#include <span>

#include "core/common/error.hpp"
#include "core/tls/openssl_ptr.hpp"
#include "core/tls/tls13_key_schedule.hpp"

namespace kelvra::tls {

class KeyShare {
 public:
  // A fresh key pair for `group` (a TLS code point); fails for other groups.
  static Result<KeyShare> generate(std::uint16_t group);

  std::uint16_t group() const { return group_; }
  // The key_exchange bytes of the key_share entry.
  const Bytes& public_key() const { return public_key_; }
  // The shared secret with the server's key_exchange bytes.
  Result<Bytes> shared_secret(std::span<const std::uint8_t> peer) const;

 private:
  KeyShare(std::uint16_t group, EvpPkeyPtr key, Bytes public_key)
      : group_(group), key_(std::move(key)), public_key_(std::move(public_key)) {}
  std::uint16_t group_;
  EvpPkeyPtr key_;
  Bytes public_key_;
};

}  // namespace kelvra::tls
