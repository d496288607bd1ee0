/*
 * Adapts the in-place ChaCha-Poly1305 ciphers to the Aead interface, which also allows separate
 * input and output buffers. The two factories check the key length, then fix the round count,
 * cipher type and nonce size. From there seal and open pass through to the cipher, which keeps its
 * own copy of the key.
 */
#include "core/crypto/chacha_aead.hpp"

#include <algorithm>

#include "core/crypto/chacha_poly1305.hpp"
#include "core/crypto/crypto_error.hpp"

namespace kelvra::crypto {
namespace {

template <class Cipher, std::size_t NonceSize>
class ChachaAead final : public Aead {
 public:
  ChachaAead(int rounds, ChachaKey key) : cipher_(rounds, key) {}

  std::size_t nonce_size() const noexcept override { return NonceSize; }

  // The cipher works in place: a separate output first takes a copy of the input.
  void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain,
            std::span<std::uint8_t> out, std::span<std::uint8_t, kAeadTagSize> tag) noexcept override {
    if (out.data() != plain.data()) std::copy(plain.begin(), plain.end(), out.begin());
    // The nonce must have at least NonceSize bytes; bytes beyond that are ignored.
    cipher_.seal(nonce.template first<NonceSize>(), out, tag, aad);
  }

  bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
            std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out,
            std::span<const std::uint8_t, kAeadTagSize> tag) noexcept override {
    // The copy comes before the tag check, so a separate output is overwritten even when open
    // returns false.
    if (out.data() != sealed.data()) std::copy(sealed.begin(), sealed.end(), out.begin());
    return cipher_.open(nonce.template first<NonceSize>(), out, tag, aad);
  }

 private:
  Cipher cipher_;
};

Result<ChachaKey> chacha_key(std::span<const std::uint8_t> key) {
  if (key.size() != kChachaKeySize)
    return fail(crypto_error(CryptoErrorKind::InvalidKeyLength, "invalid AEAD key length"));
  // The result is a view of the caller's bytes. The factories use it up at once, since the cipher
  // constructors copy the key.
  return key.first<kChachaKeySize>();
}

}  // namespace

Result<std::unique_ptr<Aead>> make_chacha8_poly1305(std::span<const std::uint8_t> key) {
  auto k = chacha_key(key);
  if (!k) return fail(std::move(k.error()));
  return std::make_unique<ChachaAead<ChachaPoly1305, kChachaNonceSize>>(8, *k);
}

Result<std::unique_ptr<Aead>> make_xchacha_poly1305(int rounds, std::span<const std::uint8_t> key) {
  auto k = chacha_key(key);
  if (!k) return fail(std::move(k.error()));
  return std::make_unique<ChachaAead<XChachaPoly1305, kXChachaNonceSize>>(rounds, *k);
}

}  // namespace kelvra::crypto
