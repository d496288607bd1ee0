/*
 * Checks the single-block AES cipher against known answers for 128, 192 and 256-bit keys. Each key
 * encrypts one 16-byte block in place, then the same object decrypts that result back to the
 * starting block.
 */
#include "core/crypto/aes_block.hpp"

#include <gtest/gtest.h>

#include "tests/support/bytes.hpp"

namespace kelvra::crypto {
namespace {

// FIPS-197 appendix C vectors.
TEST(AesBlock, EncryptsAndDecryptsPublishedVectors) {
  struct Vector {
    const char* key;
    const char* cipher;
  };
  const Vector vectors[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& v : vectors) {
    const auto cipher = AesBlockCipher::create(test::from_hex(v.key));
    ASSERT_TRUE(cipher);
    auto block = test::from_hex("00112233445566778899aabbccddeeff");
    cipher->encrypt(std::span<std::uint8_t>(block).first<16>());
    EXPECT_EQ(test::to_hex(block), v.cipher);
    cipher->decrypt(std::span<std::uint8_t>(block).first<16>());
    EXPECT_EQ(test::to_hex(block), "00112233445566778899aabbccddeeff");
  }
  // Five bytes is not an AES key length (16, 24 or 32), so create has to return an empty result.
  EXPECT_FALSE(AesBlockCipher::create(test::from_hex("0001020304")));
}

}  // namespace
}  // namespace kelvra::crypto
