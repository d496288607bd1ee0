/*
 * Builds the in-place stream ciphers of the suite. An algorithm is first looked up for its key and
 * IV sizes, the caller's lengths are checked against them, and then one of three implementations
 * is made: a libcrypto context, the local RC4, or a byte substitution table. Callers see only
 * apply; the first two carry their key stream position from call to call, while the table maps
 * each byte regardless of position.
 */
#include "core/crypto/stream_cipher.hpp"

#include <array>

#include <openssl/evp.h>

#include "core/crypto/crypto_error.hpp"
#include "core/crypto/kdf.hpp"
#include "core/crypto/rc4.hpp"
#include "core/crypto/substitution_table.hpp"

namespace kelvra::crypto {
namespace {

using Alg = StreamCipherAlgorithm;

// A null name marks an algorithm that does not go through libcrypto; its sizes then serve only the
// length check.
struct EvpStreamSpec {
  const char* name;  // libcrypto's cipher name
  std::size_t key_size;
  std::size_t iv_size;
};

EvpStreamSpec evp_spec(Alg alg) noexcept {
  switch (alg) {
    case Alg::Aes128Ctr: return {"AES-128-CTR", 16, 16};
    case Alg::Aes192Ctr: return {"AES-192-CTR", 24, 16};
    case Alg::Aes256Ctr: return {"AES-256-CTR", 32, 16};
    case Alg::Aes128Cfb1: return {"AES-128-CFB1", 16, 16};
    case Alg::Aes192Cfb1: return {"AES-192-CFB1", 24, 16};
    case Alg::Aes256Cfb1: return {"AES-256-CFB1", 32, 16};
    case Alg::Aes128Cfb8: return {"AES-128-CFB8", 16, 16};
    case Alg::Aes192Cfb8: return {"AES-192-CFB8", 24, 16};
    case Alg::Aes256Cfb8: return {"AES-256-CFB8", 32, 16};
    case Alg::Aes128Cfb: return {"AES-128-CFB", 16, 16};
    case Alg::Aes192Cfb: return {"AES-192-CFB", 24, 16};
    case Alg::Aes256Cfb: return {"AES-256-CFB", 32, 16};
    case Alg::Aes128Ofb: return {"AES-128-OFB", 16, 16};
    case Alg::Aes192Ofb: return {"AES-192-OFB", 24, 16};
    case Alg::Aes256Ofb: return {"AES-256-OFB", 32, 16};
    case Alg::Camellia128Ctr: return {"CAMELLIA-128-CTR", 16, 16};
    case Alg::Camellia192Ctr: return {"CAMELLIA-192-CTR", 24, 16};
    case Alg::Camellia256Ctr: return {"CAMELLIA-256-CTR", 32, 16};
    case Alg::Camellia128Cfb1: return {"CAMELLIA-128-CFB1", 16, 16};
    case Alg::Camellia192Cfb1: return {"CAMELLIA-192-CFB1", 24, 16};
    case Alg::Camellia256Cfb1: return {"CAMELLIA-256-CFB1", 32, 16};
    case Alg::Camellia128Cfb8: return {"CAMELLIA-128-CFB8", 16, 16};
    case Alg::Camellia192Cfb8: return {"CAMELLIA-192-CFB8", 24, 16};
    case Alg::Camellia256Cfb8: return {"CAMELLIA-256-CFB8", 32, 16};
    case Alg::Camellia128Cfb: return {"CAMELLIA-128-CFB", 16, 16};
    case Alg::Camellia192Cfb: return {"CAMELLIA-192-CFB", 24, 16};
    case Alg::Camellia256Cfb: return {"CAMELLIA-256-CFB", 32, 16};
    case Alg::Camellia128Ofb: return {"CAMELLIA-128-OFB", 16, 16};
    case Alg::Camellia192Ofb: return {"CAMELLIA-192-OFB", 24, 16};
    case Alg::Camellia256Ofb: return {"CAMELLIA-256-OFB", 32, 16};
    // The 12 here is the nonce alone. make_evp_cipher recognises this size and widens it to the 16
    // bytes libcrypto reads.
    case Alg::ChaCha20Ietf: return {"ChaCha20", 32, 12};
    case Alg::Table: return {nullptr, 16, 0};
    case Alg::Rc4: return {nullptr, 16, 0};
    // RC4 itself takes no IV; these 16 bytes are hashed into the key in make_stream_cipher.
    case Alg::Rc4Md5: return {nullptr, 16, 16};
  }
  // Each enumerator returns above, so this serves only a value from outside the enum; its zero
  // sizes make any non-empty key fail the length check.
  return {nullptr, 0, 0};
}

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const noexcept { EVP_CIPHER_free(cipher); }
};

// Owns the EVP context, whose chaining state advances with each update, which is what lets
// successive calls continue one stream.
class EvpStreamCipher final : public StreamCipher {
 public:
  explicit EvpStreamCipher(EVP_CIPHER_CTX* ctx) : ctx_(ctx) {}
  void apply(std::span<std::uint8_t> data) noexcept override {
    int len = 0;
    // EVP permits input and output to be the same buffer. These modes use no padding and write as
    // many bytes as they read, so len is not looked at.
    if (!data.empty()) EVP_CipherUpdate(ctx_.get(), data.data(), &len, data.data(), static_cast<int>(data.size()));
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx_;
};

// Takes no direction, because XOR with the same key stream both encrypts and decrypts.
class Rc4Cipher final : public StreamCipher {
 public:
  explicit Rc4Cipher(std::span<const std::uint8_t> key) : rc4_(key) {}
  void apply(std::span<std::uint8_t> data) noexcept override { rc4_.apply(data); }

 private:
  Rc4 rc4_;
};

class TableCipher final : public StreamCipher {
 public:
  TableCipher(std::shared_ptr<const SubstitutionTables> tables, CipherDirection direction)
      : tables_(std::move(tables)),
        map_(direction == CipherDirection::Encrypt ? &tables_->encrypt : &tables_->decrypt) {}
  void apply(std::span<std::uint8_t> data) noexcept override {
    for (auto& byte : data) byte = (*map_)[byte];
  }

 private:
  // Must stay declared before map_: members are initialised in declaration order and map_ is set
  // from tables_. Holding the shared pointer also keeps the tables alive after the cache has moved
  // on to another key.
  std::shared_ptr<const SubstitutionTables> tables_;
  const std::array<std::uint8_t, 256>* map_;
};

Result<std::unique_ptr<StreamCipher>> make_evp_cipher(const EvpStreamSpec& spec, std::span<const std::uint8_t> key,
                                                      std::span<const std::uint8_t> iv, CipherDirection direction) {
  // The context takes its own reference to the fetched cipher during init, so this one can be
  // freed on return.
  std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(EVP_CIPHER_fetch(nullptr, spec.name, nullptr));
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx)
    return fail(crypto_error(CryptoErrorKind::Backend, std::string("cipher not available: ") + spec.name));

  // ChaCha20 takes a 16-byte IV: the 32-bit block counter (little-endian), then the nonce.
  std::array<std::uint8_t, 16> full_iv{};
  const std::uint8_t* iv_ptr = iv.data();
  // Of the specs that reach this function only ChaCha20 has a 12-byte IV. Bytes 0 to 3 stay zero,
  // starting the counter at block 0, and the nonce fills bytes 4 to 15.
  if (spec.iv_size == 12) {
    std::copy(iv.begin(), iv.end(), full_iv.begin() + 4);
    iv_ptr = full_iv.data();
  }
  // The direction matters for the CFB modes, which feed back ciphertext: their output when
  // encrypting, their input when decrypting. CTR, OFB and ChaCha20 apply the same XOR both ways.
  const int enc = direction == CipherDirection::Encrypt ? 1 : 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv_ptr, enc, nullptr) != 1)
    return fail(crypto_error(CryptoErrorKind::Backend, std::string("cipher init failed: ") + spec.name));
  return std::make_unique<EvpStreamCipher>(ctx.release());
}

}  // namespace

Result<std::unique_ptr<StreamCipher>> make_stream_cipher(StreamCipherAlgorithm alg, std::span<const std::uint8_t> key,
                                                         std::span<const std::uint8_t> iv, CipherDirection direction) {
  // The lengths are checked before any backend runs, because the backends read fixed amounts
  // through bare pointers: substitution_tables reads 16 key bytes, and EVP init reads whatever the
  // cipher's sizes call for.
  const EvpStreamSpec spec = evp_spec(alg);
  if (key.size() != spec.key_size)
    return fail(crypto_error(CryptoErrorKind::InvalidKeyLength, "invalid stream cipher key length"));
  if (iv.size() != spec.iv_size)
    return fail(crypto_error(CryptoErrorKind::InvalidIvLength, "invalid stream cipher iv length"));

  switch (alg) {
    case Alg::Table: return std::make_unique<TableCipher>(substitution_tables(key), direction);
    case Alg::Rc4: return std::make_unique<Rc4Cipher>(key);
    case Alg::Rc4Md5: {
      // Each IV thus yields its own RC4 key under one long-term key. The digest may be a local,
      // since Rc4 uses it up in its key setup and keeps no reference to it.
      const Md5Digest session_key = md5(key, iv);
      return std::make_unique<Rc4Cipher>(session_key);
    }
    default: return make_evp_cipher(spec, key, iv, direction);
  }
}

}  // namespace kelvra::crypto
