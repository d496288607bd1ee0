/*
 * Makes an ephemeral key pair for one group and later combines it with the server's public bytes
 * into the shared secret. generate picks the key type from the TLS group and keeps the encoded
 * public half; shared_secret decodes the peer bytes for the same group, then derives. Failures
 * come back as Handshake errors.
 */
#include "core/tls/tls13_key_share.hpp"

#include <openssl/ec.h>

#include "core/tls/client_config.hpp"
#include "core/tls/tls_error.hpp"

namespace kelvra::tls {

namespace {
Error share_error(std::string_view what) {
  return tls_error(TlsErrorKind::Handshake, std::string("key share: ") + std::string(what));
}
}  // namespace

Result<KeyShare> KeyShare::generate(std::uint16_t group) {
  EVP_PKEY* key = nullptr;
  switch (group) {
    case kGroupX25519: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"); break;
    case kGroupP256: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    case kGroupP384: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"); break;
    default: return fail(share_error("unsupported group"));
  }
  if (key == nullptr) return fail(share_error("key generation failed"));
  EvpPkeyPtr owned(key);
  unsigned char* encoded = nullptr;
  std::size_t len = EVP_PKEY_get1_encoded_public_key(key, &encoded);
  if (len == 0) return fail(share_error("public key encoding failed"));
  // libcrypto allocated encoded, so it is copied and freed here; X25519 gives 32 bytes, P-256 65
  // (04, X, Y).
  Bytes pub(encoded, encoded + len);
  OPENSSL_free(encoded);
  return KeyShare(group, std::move(owned), std::move(pub));
}

Result<Bytes> KeyShare::shared_secret(std::span<const std::uint8_t> peer) const {
  EvpPkeyPtr peer_key;
  if (group_ == kGroupX25519) {
    if (peer.size() != 32) return fail(share_error("bad X25519 key"));
    peer_key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
  } else {
    // An EC peer key needs its curve before the point can be decoded, so the parameters are copied
    // from our own key first.
    peer_key.reset(EVP_PKEY_new());
    // Only uncompressed points are allowed in TLS 1.3.
    if (!peer_key || peer.empty() || peer[0] != 4 || EVP_PKEY_copy_parameters(peer_key.get(), key_.get()) != 1 ||
        EVP_PKEY_set1_encoded_public_key(peer_key.get(), peer.data(), peer.size()) != 1)
      peer_key.reset();
  }
  if (!peer_key) {
    // The OpenSSL error queue belongs to the thread, and leftovers could be taken for the failure
    // of a later call.
    ERR_clear_error();
    return fail(share_error("bad server key"));
  }
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
  std::size_t len = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer_key.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1) {
    ERR_clear_error();
    return fail(share_error("derive failed"));
  }
  Bytes secret(len);
  if (EVP_PKEY_derive(ctx.get(), secret.data(), &len) != 1) {
    ERR_clear_error();
    return fail(share_error("derive failed"));
  }
  secret.resize(len);
  return secret;
}

}  // namespace kelvra::tls
