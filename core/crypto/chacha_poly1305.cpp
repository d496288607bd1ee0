/*
 * Implements ChaCha-Poly1305 with 12-byte nonces and its extended form with 24-byte nonces,
 * sealing and opening in place. The extended form with 20 rounds goes to libsodium; with another
 * round count it derives a subkey and a shorter nonce, then takes the same seal_ietf and open_ietf
 * path as ChachaPoly1305. Both of those rely on compute_tag, which spends key-stream block 0 on
 * the tag key, so message data starts at block 1.
 */
#include "core/crypto/chacha_poly1305.hpp"

#include <algorithm>

#include <sodium.h>

namespace kelvra::crypto {
namespace {

void put_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Bytes read, not owned.
using ByteView = std::span<const std::uint8_t>;

// libsodium declares its message pointers never null, even for an empty message; an empty
// span may have none, so an empty message is passed as a pointer to a byte never touched.
std::uint8_t* message_pointer(std::span<std::uint8_t> data) {
  static std::uint8_t untouched = 0;
  return data.empty() ? &untouched : data.data();
}

// The RFC 8439 tag over the associated data and the ciphertext.
std::array<std::uint8_t, kPoly1305TagSize> compute_tag(int rounds, ChachaKey key, ChachaNonce nonce, ByteView aad,
                                                       ByteView ciphertext) {
  std::array<std::uint8_t, kChachaBlockSize> block0;
  chacha_block(rounds, key, 0, nonce, block0);
  crypto_onetimeauth_poly1305_state st;
  crypto_onetimeauth_poly1305_init(&st, block0.data());
  // The first 32 bytes of the block are the one-time Poly1305 key, wiped once the state has taken
  // it in.
  sodium_memzero(block0.data(), block0.size());
  static constexpr std::uint8_t kZeros[16] = {};
  for (ByteView part : {aad, ciphertext}) {
    crypto_onetimeauth_poly1305_update(&st, part.data(), part.size());
    // Each part is zero-padded to a multiple of 16: 20 bytes leave a remainder of 4 and get 12
    // zeros, while 32 bytes or none get no padding.
    if (const std::size_t rem = part.size() % 16; rem != 0) crypto_onetimeauth_poly1305_update(&st, kZeros, 16 - rem);
  }
  std::uint8_t lengths[16];
  // These are the lengths before padding, so data that ends in zeros gives a different tag input
  // from shorter data padded to the same bytes.
  put_le64(lengths, aad.size());
  put_le64(lengths + 8, ciphertext.size());
  crypto_onetimeauth_poly1305_update(&st, lengths, sizeof lengths);
  std::array<std::uint8_t, kPoly1305TagSize> tag;
  crypto_onetimeauth_poly1305_final(&st, tag.data());
  return tag;
}

void seal_ietf(int rounds, ChachaKey key, ChachaNonce nonce, std::span<std::uint8_t> data, Poly1305Tag tag,
               ByteView aad) {
  // The tag covers the ciphertext, so encryption has to come first.
  chacha_xor(rounds, key, nonce, 1, data);
  const auto t = compute_tag(rounds, key, nonce, aad, data);
  std::copy(t.begin(), t.end(), tag.begin());
}

bool open_ietf(int rounds, ChachaKey key, ChachaNonce nonce, std::span<std::uint8_t> data, ConstPoly1305Tag tag,
               ByteView aad) {
  const auto expected = compute_tag(rounds, key, nonce, aad, data);
  // The comparison takes constant time and precedes decryption, so on a mismatch data still holds
  // the unchanged ciphertext.
  if (crypto_verify_16(expected.data(), tag.data()) != 0) return false;
  chacha_xor(rounds, key, nonce, 1, data);
  return true;
}

struct Extended {
  std::array<std::uint8_t, kChachaKeySize> subkey;
  std::array<std::uint8_t, kChachaNonceSize> nonce{};
};

Extended extend(int rounds, ChachaKey key, XChachaPoly1305::Nonce nonce) {
  Extended e{hchacha(rounds, key, nonce.first<kHChachaNonceSize>())};
  // The first 16 nonce bytes went into the subkey. Bytes 16 to 23 land in bytes 4 to 11 here, and
  // the first four stay zero, as XChaCha lays them out.
  std::copy(nonce.begin() + kHChachaNonceSize, nonce.end(), e.nonce.begin() + 4);
  return e;
}

void ensure_sodium() {
  // The function-local static runs sodium_init on the first call only, even when several threads
  // construct ciphers at once.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

}  // namespace

ChachaPoly1305::ChachaPoly1305(int rounds, ChachaKey key) : rounds_(rounds) {
  std::copy(key.begin(), key.end(), key_.begin());
}

void ChachaPoly1305::seal(ChachaNonce nonce, std::span<std::uint8_t> data, Poly1305Tag tag, ByteView aad) const {
  seal_ietf(rounds_, key_, nonce, data, tag, aad);
}

bool ChachaPoly1305::open(ChachaNonce nonce, std::span<std::uint8_t> data, ConstPoly1305Tag tag, ByteView aad) const {
  return open_ietf(rounds_, key_, nonce, data, tag, aad);
}

XChachaPoly1305::XChachaPoly1305(int rounds, ChachaKey key) : rounds_(rounds) {
  std::copy(key.begin(), key.end(), key_.begin());
  if (rounds_ == 20) ensure_sodium();
}

void XChachaPoly1305::seal(Nonce nonce, std::span<std::uint8_t> data, Poly1305Tag tag, ByteView aad) const {
  if (rounds_ == 20) {
    // Input and output are the same buffer. The two nulls stand for the tag-length output and the
    // secret nonce, neither of which is needed.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(message_pointer(data), tag.data(), nullptr,
                                                        message_pointer(data), data.size(), aad.data(), aad.size(),
                                                        nullptr, nonce.data(), key_.data());
    return;
  }
  auto e = extend(rounds_, key_, nonce);
  seal_ietf(rounds_, e.subkey, e.nonce, data, tag, aad);
  sodium_memzero(e.subkey.data(), e.subkey.size());
}

bool XChachaPoly1305::open(Nonce nonce, std::span<std::uint8_t> data, ConstPoly1305Tag tag, ByteView aad) const {
  if (rounds_ == 20) {
    // libsodium returns 0 when the tag matches and -1 otherwise, hence the comparison with 0.
    return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(message_pointer(data), nullptr, message_pointer(data),
                                                               data.size(), tag.data(), aad.data(), aad.size(),
                                                               nonce.data(), key_.data()) == 0;
  }
  auto e = extend(rounds_, key_, nonce);
  const bool ok = open_ietf(rounds_, e.subkey, e.nonce, data, tag, aad);
  // The result waits in ok so that the subkey is wiped on both outcomes before returning.
  sodium_memzero(e.subkey.data(), e.subkey.size());
  return ok;
}

}  // namespace kelvra::crypto
