/*
 * Tests key derivation, authenticated encryption and the older stream ciphers, each against an
 * independent source where there is one: published values, or the openssl program run as a child
 * process. Ciphers without such a source are checked by sealing with one object and opening with
 * another, or by comparing two ways to the same bytes. Sealer and opener each count their own
 * nonces, so the chunks must be opened in the order in which they were sealed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crypto/aead.hpp"
#include "core/crypto/chacha_aead.hpp"
#include "core/crypto/kdf.hpp"
#include "core/crypto/random.hpp"
#include "core/crypto/rc4.hpp"
#include "core/crypto/stream_cipher.hpp"
#include "tests/support/peer_process.hpp"

namespace kelvra::crypto {
namespace {

// Reads two digits at a time and drops an odd last digit. Text that does not start with a hex
// digit makes std::stoi throw, which fails the test.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Writes lower-case digits, high half of the byte first, so results can be compared directly with
// the lower-case constants in the tests.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The values differ from run to run, so tests that use this compare two computations and never a
// fixed result.
std::vector<std::uint8_t> random_vector(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  random_bytes(v);
  return v;
}

TEST(KeyDerivation, MatchesPublishedAndOpensslValues) {
  // openssl enc -aes-256-cfb -k 'foobar!' -nosalt -md md5 -P
  EXPECT_EQ(to_hex(bytes_to_key("foobar!", 32)), "bbc3d52fe5b7b31d6063b1de09b98c805303596b18237547f85fa21db11eba62");
  // The shorter key is a prefix of the 32-byte one. MD5 yields 16 bytes a round, so 24 bytes take
  // one whole digest and half of the next.
  EXPECT_EQ(to_hex(bytes_to_key("foobar!", 24)), "bbc3d52fe5b7b31d6063b1de09b98c805303596b18237547");
  EXPECT_TRUE(bytes_to_key("anything", 0).empty());
}

// Gives first, first + 1 and so on, wrapping after 0xff. The run from 0xb0 with 80 bytes ends
// exactly at 0xff.
std::vector<std::uint8_t> byte_run(std::uint8_t first, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

TEST(KeyDerivation, HkdfSha1PublishedValues) {
  // RFC 5869, the SHA-1 cases: short inputs; a salt longer than the hash block (the MAC
  // key is hashed first) with long key and info; no salt and no info.
  struct Case {
    std::vector<std::uint8_t> ikm, salt, info;
    std::string okm;
  };
  const Case cases[] = {
      {from_hex("0b0b0b0b0b0b0b0b0b0b0b"), from_hex("000102030405060708090a0b0c"), from_hex("f0f1f2f3f4f5f6f7f8f9"),
       "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896"},
      {byte_run(0x00, 80), byte_run(0x60, 80), byte_run(0xb0, 80),
       "0bd770a74d1160f7c9f12cd5912a06ebff6adcae899d92191fe4305673ba2ffe8fa3f1a4e5ad79f3f334b3b2"
       "02b2173c486ea37ce3d397ed034c7f9dfeb15c5e927336d0441f4c4300e2cff0d0900b52d3b4"},
      {std::vector<std::uint8_t>(22, 0x0c),
       {},
       {},
       "2c91117204d745f3500d636a62f64f0ab3bae548aa53d423b0d1f27ebba6f5e5673a081d70cce7acfc48"},
  };
  for (const auto& c : cases) {
    // Two hex digits stand for one byte, so the expected text also sets the length to derive: 84
    // digits ask for 42 bytes.
    std::vector<std::uint8_t> okm(c.okm.size() / 2);
    hkdf_sha1(c.ikm, c.salt, c.info, okm);
    EXPECT_EQ(to_hex(okm), c.okm);
  }
}

TEST(Aead, AesGcmKnownAnswerAndTamperDetection) {
  // NIST GCM test case 2: zero key, zero nonce, one zero block.
  auto aead = make_aead(AeadAlgorithm::Aes128Gcm, std::vector<std::uint8_t>(16, 0));
  ASSERT_TRUE(aead);
  AeadNonceSequence sealer(std::move(*aead));
  // The buffer has 16 bytes of plaintext followed by 16 bytes of room, which seal_next fills with
  // the tag.
  std::vector<std::uint8_t> buf(32, 0);
  sealer.seal_next(buf);
  EXPECT_EQ(to_hex(buf), "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf");
  // The nonce moves on after the seal and counts from its first byte, so it now reads 1 in
  // little-endian order.
  EXPECT_EQ(to_hex(sealer.nonce()), "010000000000000000000000");

  // A 16-byte key is right for AES-128 but not for AES-256, and it must be refused, not padded.
  EXPECT_FALSE(make_aead(AeadAlgorithm::Aes256Gcm, std::vector<std::uint8_t>(16, 0)));
}

TEST(Aead, SealThenOpenWithCountingNoncesForEveryAlgorithm) {
  for (auto alg : {AeadAlgorithm::Aes128Gcm, AeadAlgorithm::Aes192Gcm, AeadAlgorithm::Aes256Gcm,
                   AeadAlgorithm::ChaCha20Poly1305}) {
    SCOPED_TRACE(static_cast<int>(alg));
    const auto key = random_vector(aead_key_size(alg));
    // Both sides get the same key and start from the same nonce. They stay in step only while each
    // seal is matched by one open.
    AeadNonceSequence sealer(*make_aead(alg, key));
    AeadNonceSequence opener(*make_aead(alg, key));
    std::vector<std::vector<std::uint8_t>> chunks;
    for (const std::size_t n : {0uz, 1uz, 2uz, 100uz, 16383uz}) {
      auto chunk = random_vector(n);
      // Sealing in place needs room for the tag behind the plaintext. With n = 0 the chunk is
      // nothing but the tag.
      chunk.resize(n + kAeadTagSize);
      auto sealed = chunk;
      sealer.seal_next(sealed);
      ASSERT_TRUE(opener.open_next(sealed));
      // Only the first n bytes are plaintext again; the tag area behind them is not compared.
      EXPECT_TRUE(std::equal(chunk.data(), chunk.data() + n, sealed.begin()));
    }
    // A flipped bit fails the next open.
    std::vector<std::uint8_t> sealed(10 + kAeadTagSize, 7);
    // The opener has opened every earlier chunk, so its nonce matches the one used here and only
    // the flipped bit can make the open fail.
    sealer.seal_next(sealed);
    sealed[3] ^= 1;
    EXPECT_FALSE(opener.open_next(sealed));
  }
}

// Sealing from a source into a separate buffer gives the bytes sealing in place gives,
// and opening into a separate buffer gives the plaintext back, for every context kind
// (the library's and the built-in ChaCha ones).
TEST(Aead, SealingAndOpeningIntoAnotherBufferMatchInPlace) {
  using Maker = std::function<Result<std::unique_ptr<Aead>>(std::span<const std::uint8_t>)>;
  // Each maker is handed the same 32-byte key. The library ones cut it to the size their algorithm
  // needs, so AES-128 uses the first 16 bytes.
  std::vector<std::pair<const char*, Maker>> makers;
  for (auto alg : {AeadAlgorithm::Aes128Gcm, AeadAlgorithm::Aes256Gcm, AeadAlgorithm::ChaCha20Poly1305})
    makers.emplace_back("library", [alg](auto key) { return make_aead(alg, key.first(aead_key_size(alg))); });
  makers.emplace_back("chacha8", [](auto key) { return make_chacha8_poly1305(key); });
  makers.emplace_back("xchacha20", [](auto key) { return make_xchacha_poly1305(20, key); });
  for (const auto& [name, make] : makers) {
    SCOPED_TRACE(name);
    const auto key = random_vector(32);
    // Three sequences under one key: two seal the same plaintexts by different calls and must
    // agree byte for byte, the third opens the results.
    AeadNonceSequence in_place(*make(key));
    AeadNonceSequence from_source(*make(key));
    AeadNonceSequence opener(*make(key));
    for (const std::size_t n : {0uz, 1uz, 100uz, 16383uz}) {
      const auto plain = random_vector(n);
      auto expected = plain;
      expected.resize(n + kAeadTagSize);
      in_place.seal_next(expected);
      // The filler is there to be overwritten: a byte the call failed to write would most likely
      // show up as a mismatch.
      std::vector<std::uint8_t> sealed(n + kAeadTagSize, 0xEE);
      from_source.seal_next(plain, sealed);
      EXPECT_EQ(sealed, expected);
      std::vector<std::uint8_t> opened(n, 0xEE);
      ASSERT_TRUE(opener.open_next(sealed, opened));
      EXPECT_EQ(opened, plain);
      EXPECT_EQ(sealed, expected);  // the source of an open is left as it was
    }
    std::vector<std::uint8_t> sealed(10 + kAeadTagSize, 7), opened(10);
    from_source.seal_next(std::vector<std::uint8_t>(10, 1), sealed);
    // With 10 bytes of ciphertext the tag starts at index 10, so index 12 is its third byte.
    sealed[12] ^= 1;  // the tag
    EXPECT_FALSE(opener.open_next(sealed, opened));
  }
}

TEST(Aead, NonceCounterCarries) {
  // The first byte is the lowest. Both 0xff bytes turn to zero and carry, the third goes from 0 to
  // 1, and the last stays as it is.
  std::vector<std::uint8_t> counter{0xff, 0xff, 0x00, 0x01};
  increment_le(counter);
  EXPECT_EQ(counter, (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0x01}));
  std::vector<std::uint8_t> top{0xff, 0xff};
  // When every byte is 0xff the carry runs off the end and the counter starts again at zero, with
  // its length unchanged.
  increment_le(top);
  EXPECT_EQ(top, (std::vector<std::uint8_t>{0, 0}));
}

// Ties an algorithm to the name openssl gives it and to its key and IV sizes in bytes. An iv_size
// of 0 means the cipher takes no IV.
struct OpensslCase {
  StreamCipherAlgorithm alg;
  const char* openssl_name;
  std::size_t key_size;
  std::size_t iv_size;
};

// Every stream cipher except the table and rc4-md5 (checked separately), against
// `openssl enc`, fed in uneven pieces to check that the key stream continues.
TEST(StreamCipher, MatchesOpensslEncInPieces) {
  const auto openssl = test::find_program("openssl");
  if (!openssl) GTEST_SKIP() << "openssl not on PATH";
  using A = StreamCipherAlgorithm;
  const OpensslCase cases[] = {
      {A::Aes128Ctr, "aes-128-ctr", 16, 16},
      {A::Aes192Ctr, "aes-192-ctr", 24, 16},
      {A::Aes256Ctr, "aes-256-ctr", 32, 16},
      {A::Aes128Cfb1, "aes-128-cfb1", 16, 16},
      {A::Aes192Cfb1, "aes-192-cfb1", 24, 16},
      {A::Aes256Cfb1, "aes-256-cfb1", 32, 16},
      {A::Aes128Cfb8, "aes-128-cfb8", 16, 16},
      {A::Aes192Cfb8, "aes-192-cfb8", 24, 16},
      {A::Aes256Cfb8, "aes-256-cfb8", 32, 16},
      {A::Aes128Cfb, "aes-128-cfb", 16, 16},
      {A::Aes192Cfb, "aes-192-cfb", 24, 16},
      {A::Aes256Cfb, "aes-256-cfb", 32, 16},
      {A::Aes128Ofb, "aes-128-ofb", 16, 16},
      {A::Aes192Ofb, "aes-192-ofb", 24, 16},
      {A::Aes256Ofb, "aes-256-ofb", 32, 16},
      {A::Camellia128Ctr, "camellia-128-ctr", 16, 16},
      {A::Camellia192Ctr, "camellia-192-ctr", 24, 16},
      {A::Camellia256Ctr, "camellia-256-ctr", 32, 16},
      {A::Camellia128Cfb1, "camellia-128-cfb1", 16, 16},
      {A::Camellia192Cfb1, "camellia-192-cfb1", 24, 16},
      {A::Camellia256Cfb1, "camellia-256-cfb1", 32, 16},
      {A::Camellia128Cfb8, "camellia-128-cfb8", 16, 16},
      {A::Camellia192Cfb8, "camellia-192-cfb8", 24, 16},
      {A::Camellia256Cfb8, "camellia-256-cfb8", 32, 16},
      {A::Camellia128Cfb, "camellia-128-cfb", 16, 16},
      {A::Camellia192Cfb, "camellia-192-cfb", 24, 16},
      {A::Camellia256Cfb, "camellia-256-cfb", 32, 16},
      {A::Camellia128Ofb, "camellia-128-ofb", 16, 16},
      {A::Camellia192Ofb, "camellia-192-ofb", 24, 16},
      {A::Camellia256Ofb, "camellia-256-ofb", 32, 16},
      {A::ChaCha20Ietf, "chacha20", 32, 12},
      {A::Rc4, "rc4", 16, 0},
  };
  const auto plain = random_vector(1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openssl_name);
    const auto key = random_vector(c.key_size);
    const auto iv = random_vector(c.iv_size);
    std::vector<std::string> argv{*openssl,  "enc", "-e",       std::string("-") + c.openssl_name,
                                  "-nosalt", "-K",  to_hex(key)};
    // OpenSSL 3 keeps RC4 in the legacy provider. Naming a provider stops the default one from
    // loading by itself, so both are listed.
    if (c.alg == A::Rc4) {
      argv.insert(argv.end(), {"-provider", "legacy", "-provider", "default"});
    } else {
      // libcrypto's ChaCha20 IV is the 32-bit block counter followed by the nonce.
      argv.insert(argv.end(), {"-iv", (c.iv_size == 12 ? "00000000" : "") + to_hex(iv)});
    }
    // The plaintext goes in as the child's input and the ciphertext comes back as its output. Both
    // travel in a std::string, which can hold zero bytes.
    const auto expected = test::run_program(argv, std::string(plain.begin(), plain.end()));
    ASSERT_TRUE(expected.ok()) << expected.err;

    auto enc = make_stream_cipher(c.alg, key, iv, CipherDirection::Encrypt);
    auto dec = make_stream_cipher(c.alg, key, iv, CipherDirection::Decrypt);
    ASSERT_TRUE(enc && dec);
    auto buf = plain;
    std::size_t at = 0;
    // The pieces add up to the 1000 bytes of plaintext. They end at 1, 16, 33, 333 and 1000, so
    // cuts fall both on and inside a 16-byte block.
    for (const std::size_t piece : {1uz, 15uz, 17uz, 300uz, 667uz}) {
      (*enc)->apply(std::span(buf).subspan(at, piece));
      at += piece;
    }
    ASSERT_EQ(std::string(buf.begin(), buf.end()), expected.out);
    (*dec)->apply(std::span(buf).first(333));
    (*dec)->apply(std::span(buf).subspan(333));
    // Decryption was cut at 333 only, 20 blocks and 13 bytes in. The result must not depend on
    // both sides using the same pieces.
    EXPECT_EQ(buf, plain);
  }
}

TEST(StreamCipher, Rc4Md5IsRc4UnderTheMd5OfKeyAndIv) {
  const auto key = random_vector(16);
  const auto iv = random_vector(16);
  // The digest over key and IV is 16 bytes long and becomes the RC4 key below. The IV is used up
  // here, so plain RC4 gets an empty one.
  const Md5Digest session = md5(key, iv);
  auto rc4md5 = make_stream_cipher(StreamCipherAlgorithm::Rc4Md5, key, iv, CipherDirection::Encrypt);
  auto rc4 = make_stream_cipher(StreamCipherAlgorithm::Rc4, session, {}, CipherDirection::Encrypt);
  ASSERT_TRUE(rc4md5 && rc4);
  std::vector<std::uint8_t> a(64, 0x55), b(64, 0x55);
  (*rc4md5)->apply(a);
  (*rc4)->apply(b);
  EXPECT_EQ(a, b);
}

TEST(StreamCipher, Rc4PublishedKeyStream) {
  // RFC 6229, key 0x0102030405, key stream bytes 0..15.
  const auto key = from_hex("0102030405");
  // Encrypting zeros exposes the key stream, because XOR with zero changes nothing.
  std::vector<std::uint8_t> zero(16, 0);
  Rc4 rc4(key);
  rc4.apply(zero);
  EXPECT_EQ(to_hex(zero), "b2396305f03dc027ccc3524a0a1118a8");
}

TEST(StreamCipher, ClassicTableFromPasswordMd5) {
  // Reference values from the classic definition (1023 stable sorts keyed by
  // the first little-endian 64 bits of MD5("foobar!")).
  const std::string password = "foobar!";
  const Md5Digest key = md5({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});
  // The table cipher takes no IV; the digest of the password serves as its key for both
  // directions.
  auto enc = make_stream_cipher(StreamCipherAlgorithm::Table, key, {}, CipherDirection::Encrypt);
  auto dec = make_stream_cipher(StreamCipherAlgorithm::Table, key, {}, CipherDirection::Decrypt);
  ASSERT_TRUE(enc && dec);
  const std::string message = "hello, table cipher";
  std::vector<std::uint8_t> buf(message.begin(), message.end());
  (*enc)->apply(buf);
  // Each byte is replaced through one fixed table, so equal letters give equal output: both l's in
  // hello become 7b, and both spaces become ec.
  EXPECT_EQ(to_hex(buf), "c78c7b7b5280ec96a7307b8cec02e839c78c57");
  (*dec)->apply(buf);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), message);
}

TEST(StreamCipher, RefusesWrongKeyOrIvSize) {
  // The IV has the right size, so the refusal has to come from the key, which is one byte short of
  // 16.
  EXPECT_FALSE(make_stream_cipher(StreamCipherAlgorithm::Aes128Ctr, std::vector<std::uint8_t>(15),
                                  std::vector<std::uint8_t>(16), CipherDirection::Encrypt));
  // Here the key fits and the IV is wrong: this cipher takes 12 bytes, as in the openssl table
  // above.
  EXPECT_FALSE(make_stream_cipher(StreamCipherAlgorithm::ChaCha20Ietf, std::vector<std::uint8_t>(32),
                                  std::vector<std::uint8_t>(16), CipherDirection::Encrypt));
}

}  // namespace
}  // namespace kelvra::crypto
