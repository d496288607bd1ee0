/*
 * Checks the ChaCha code at three levels: the raw key stream, the HChaCha subkey step and the
 * sealed forms with a Poly1305 tag. At 20 rounds libsodium computes the expected bytes from the
 * same seeded inputs. For 8 rounds the raw stream is held against published vectors, and the
 * extended-nonce form is checked by a round trip and a flipped bit. The fixture prepares libsodium
 * before the first test runs.
 */
#include "core/crypto/chacha.hpp"
#include "core/crypto/chacha_poly1305.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "tests/support/bytes.hpp"

namespace kelvra::crypto {
namespace {

// Holds no state of its own; it exists so that libsodium is set up once for the whole suite.
class Chacha : public ::testing::Test {
 protected:
  // sodium_init returns 1 when the library is already initialised and -1 on failure, so both 0 and
  // 1 are accepted.
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

// Gives a view without copying: the vector must hold at least 32 bytes and outlive the span.
std::span<const std::uint8_t, 32> key32(const std::vector<std::uint8_t>& v) {
  return std::span<const std::uint8_t>(v).first<32>();
}

TEST_F(Chacha, TwentyRoundsMatchLibsodiumKeyStream) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const auto key = test::random_bytes(32, seed);
    const auto nonce = test::random_bytes(12, seed + 100);
    // A counter other than zero makes both sides start inside the key stream; seed 2 starts at
    // block 15838.
    const std::uint32_t counter = seed * 7919;
    // The lengths vary below 300 and mostly end inside a 64-byte block: seed 1 gives 37 bytes,
    // seed 9 gives 333 mod 300 = 33.
    auto ours = test::random_bytes(seed * 37 % 300, seed + 200);
    auto theirs = ours;
    chacha_xor(20, key32(key), std::span<const std::uint8_t>(nonce).first<12>(), counter, ours);
    // libsodium may read and write the same buffer, so both sides work in place on equal copies.
    crypto_stream_chacha20_ietf_xor_ic(theirs.data(), theirs.data(), theirs.size(), nonce.data(), counter, key.data());
    ASSERT_EQ(ours, theirs) << "seed " << seed;
  }
}

TEST_F(Chacha, HChacha20MatchesLibsodium) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    const auto key = test::random_bytes(32, seed);
    const auto nonce = test::random_bytes(16, seed + 50);
    const auto ours = hchacha(20, key32(key), std::span<const std::uint8_t>(nonce).first<16>());
    std::array<std::uint8_t, 32> theirs;
    crypto_core_hchacha20(theirs.data(), nonce.data(), key.data(), nullptr);
    ASSERT_EQ(ours, theirs);
  }
}

// Published ChaCha8 key streams (original layout: 64-bit counter and nonce; with the
// counter below 2^32 it equals the IETF layout with four zero bytes before the nonce).
TEST_F(Chacha, EightRoundsMatchPublishedVectors) {
  struct Vector {
    const char* key;
    const char* nonce;
    const char* stream;
  };
  const Vector vectors[] = {
      {"641aeaeb08036b617a42cf14e8c5d2d115f8d7cb6ea5e28b9bfaf83e038426a7", "00000000a14a1168271d459b",
       "1721c044a8a6453522dddb3143d0be3512633ca3c79bf8ccc3594cb2c2f310f7bd544f55ce0db38123412d6c45207d5c"
       "f9af0c6c680cce1f7e43388d1b0346b7133c59fd6af4a5a568aa334ccdc38af5ace201df84d0a3ca225494ca6209345f"
       "cf30132e"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "3e00ef2f895f40d67f5bb8e81f09a5a12c840ec3ce9a7f3b181be188ef711a1e984ce172b9216f419f445367456d5619"
       "314a42a3da86b001387bfdb80e0cfe42"},
  };
  for (const auto& v : vectors) {
    const auto key = test::from_hex(v.key);
    const auto nonce = test::from_hex(v.nonce);
    const auto expected = test::from_hex(v.stream);
    // XOR onto zeros leaves the key stream itself, which is what the vectors list.
    std::vector<std::uint8_t> stream(expected.size(), 0);
    chacha_xor(8, key32(key), std::span<const std::uint8_t>(nonce).first<12>(), 0, stream);
    EXPECT_EQ(test::to_hex(stream), test::to_hex(expected));
  }
}

TEST_F(Chacha, Poly1305AeadMatchesLibsodiumAndRejectsTampering) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const auto key = test::random_bytes(32, seed);
    const auto nonce = test::random_bytes(24, seed + 100);
    const auto plain = test::random_bytes(seed * 53 % 400, seed + 200);

    // 12-byte nonce form, with associated data of a length that needs padding.
    const auto aad = test::random_bytes(seed % 20, seed + 300);
    auto ours = plain;
    std::array<std::uint8_t, 16> tag;
    const ChachaPoly1305 aead(20, key32(key));
    // Only the first 12 of the 24 nonce bytes count here; the libsodium call below likewise reads
    // 12 from the same pointer.
    const auto n12 = std::span<const std::uint8_t>(nonce).first<12>();
    aead.seal(n12, ours, tag, aad);
    std::vector<std::uint8_t> theirs(plain.size());
    std::array<std::uint8_t, 16> their_tag;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(theirs.data(), their_tag.data(), nullptr, plain.data(),
                                                       plain.size(), aad.data(), aad.size(), nullptr, nonce.data(),
                                                       key.data());
    ASSERT_EQ(ours, theirs);
    ASSERT_EQ(tag, their_tag);

    // The extended-nonce construction: HChaCha subkey, then the 12-byte form with four
    // zero bytes and the last 8 nonce bytes. At 20 rounds it must equal libsodium's
    // XChaCha20-Poly1305; the 8-round form is the same construction.
    const auto sub = hchacha(20, key32(key), std::span<const std::uint8_t>(nonce).first<16>());
    std::array<std::uint8_t, 12> sub_nonce{};
    std::copy(nonce.begin() + 16, nonce.end(), sub_nonce.begin() + 4);
    auto composed = plain;
    // No associated data is passed, which matches the null pointer and zero length in the
    // libsodium call. That call also overwrites theirs, which the 8-round check further down
    // relies on.
    ChachaPoly1305(20, sub).seal(sub_nonce, composed, tag);
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(theirs.data(), their_tag.data(), nullptr, plain.data(),
                                                        plain.size(), nullptr, 0, nullptr, nonce.data(), key.data());
    ASSERT_EQ(composed, theirs);
    ASSERT_EQ(tag, their_tag);

    // Both round counts of the extended form round-trip and refuse a flipped bit.
    for (int rounds : {20, 8}) {
      const XChachaPoly1305 x(rounds, key32(key));
      const auto n24 = std::span<const std::uint8_t>(nonce).first<24>();
      auto data = plain;
      x.seal(n24, data, tag);
      // At this point theirs holds the 20-round ciphertext for the same key, nonce and plaintext.
      // A difference shows that the round count reaches the cipher.
      if (rounds == 8 && !plain.empty()) {
        ASSERT_NE(data, theirs);
      }
      // The flipped bit goes into a copy, so the intact ciphertext is still there for the open
      // that must succeed.
      auto tampered = data;
      if (!tampered.empty()) {
        // The remainder keeps the index in range and moves the flipped byte with the seed: seed 2
        // with 106 bytes flips a bit in byte 2.
        tampered[seed % tampered.size()] ^= 0x01;
        ASSERT_FALSE(x.open(n24, tampered, tag));
      }
      ASSERT_TRUE(x.open(n24, data, tag));
      ASSERT_EQ(data, plain);
    }
  }
}

}  // namespace
}  // namespace kelvra::crypto
