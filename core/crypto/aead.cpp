#include "core/crypto/aead.hpp"

#include <algorithm>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "core/crypto/crypto_error.hpp"

namespace kelvra::crypto {
namespace {

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Fetched once: keying a context with a built-in cipher object looks the implementation
// up by name each time, which costs more than a short seal.
const EVP_CIPHER* fetched(const char* name) noexcept { return EVP_CIPHER_fetch(nullptr, name, nullptr); }

const EVP_CIPHER* evp_cipher_of(AeadAlgorithm alg) noexcept {
  static const EVP_CIPHER* const aes128 = fetched("AES-128-GCM");
  static const EVP_CIPHER* const aes192 = fetched("AES-192-GCM");
  static const EVP_CIPHER* const aes256 = fetched("AES-256-GCM");
  static const EVP_CIPHER* const chacha = fetched("ChaCha20-Poly1305");
  switch (alg) {
    case AeadAlgorithm::Aes128Gcm: return aes128 ? aes128 : EVP_aes_128_gcm();
    case AeadAlgorithm::Aes192Gcm: return aes192 ? aes192 : EVP_aes_192_gcm();
    case AeadAlgorithm::Aes256Gcm: return aes256 ? aes256 : EVP_aes_256_gcm();
    case AeadAlgorithm::ChaCha20Poly1305: return chacha ? chacha : EVP_chacha20_poly1305();
  }
  return nullptr;
}

// AES-GCM and ChaCha20-Poly1305 through libcrypto. Each direction gets its own
// context, keyed once; a call only sets the nonce. The tag travels in the same call as
// the nonce (opening) or through a prepared parameter (sealing): the generic control
// path would build and look up a parameter by name on top of that.
class EvpAead final : public Aead {
 public:
  EvpAead(const EVP_CIPHER* cipher, std::span<const std::uint8_t> key) : cipher_(cipher) {
    std::copy(key.begin(), key.end(), key_.begin());
  }
  ~EvpAead() override { OPENSSL_cleanse(key_.data(), key_.size()); }

  std::size_t nonce_size() const noexcept override { return 12; }

  void seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain,
            std::span<std::uint8_t> out, std::span<std::uint8_t, kAeadTagSize> tag) noexcept override {
    EVP_CIPHER_CTX* ctx = start(enc_, 1, nonce, nullptr);
    if (!ctx) {
      // Out of memory in libcrypto: send nothing readable, and a tag the peer refuses.
      std::fill(out.begin(), out.end(), std::uint8_t{0});
      std::fill(tag.begin(), tag.end(), std::uint8_t{0});
      return;
    }
    int len = 0;
    if (!aad.empty()) EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size()));
    if (!plain.empty()) EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, nullptr, &len);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_CIPHER_CTX_get_params(ctx, params);
  }

  bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
            std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out,
            std::span<const std::uint8_t, kAeadTagSize> tag) noexcept override {
    // The tag buffer is only read by libcrypto.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, const_cast<std::uint8_t*>(tag.data()),
                                          tag.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_CIPHER_CTX* ctx = start(dec_, 0, nonce, params);
    if (!ctx) return false;
    int len = 0;
    if (!aad.empty() && EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
      return false;
    if (!sealed.empty() &&
        EVP_DecryptUpdate(ctx, out.data(), &len, sealed.data(), static_cast<int>(sealed.size())) != 1)
      return false;
    return EVP_DecryptFinal_ex(ctx, nullptr, &len) == 1;
  }

  void release_scratch() noexcept override {
    enc_.reset();
    dec_.reset();
  }

 private:
  // The context of one direction, set up for a call under `nonce`; the key is applied in
  // the same step when the context is (re)built. Null when libcrypto fails.
  EVP_CIPHER_CTX* start(CipherCtx& slot, int encrypt, std::span<const std::uint8_t> nonce,
                        const OSSL_PARAM* params) noexcept {
    if (slot) {
      return EVP_CipherInit_ex2(slot.get(), nullptr, nullptr, nonce.data(), encrypt, params) == 1 ? slot.get()
                                                                                                  : nullptr;
    }
    CipherCtx fresh(EVP_CIPHER_CTX_new());
    if (!fresh || EVP_CipherInit_ex2(fresh.get(), cipher_, key_.data(), nonce.data(), encrypt, params) != 1)
      return nullptr;
    slot = std::move(fresh);
    return slot.get();
  }

  const EVP_CIPHER* cipher_;
  std::array<std::uint8_t, 32> key_{};  // the largest key of the algorithms here
  CipherCtx enc_;
  CipherCtx dec_;
};

}  // namespace

std::size_t aead_key_size(AeadAlgorithm alg) noexcept {
  switch (alg) {
    case AeadAlgorithm::Aes128Gcm: return 16;
    case AeadAlgorithm::Aes192Gcm: return 24;
    case AeadAlgorithm::Aes256Gcm: return 32;
    case AeadAlgorithm::ChaCha20Poly1305: return 32;
  }
  return 0;
}

std::size_t aead_nonce_size(AeadAlgorithm) noexcept { return 12; }

Result<std::unique_ptr<Aead>> make_aead(AeadAlgorithm alg, std::span<const std::uint8_t> key) {
  if (key.size() != aead_key_size(alg))
    return fail(crypto_error(CryptoErrorKind::InvalidKeyLength, "invalid AEAD key length"));
  return std::make_unique<EvpAead>(evp_cipher_of(alg), key);
}

AeadNonceSequence::AeadNonceSequence(std::unique_ptr<Aead> aead) : aead_(std::move(aead)) {}

void AeadNonceSequence::seal_next(std::span<std::uint8_t> sealed) noexcept {
  const std::size_t n = sealed.size() - kAeadTagSize;
  aead_->seal(nonce(), {}, sealed.first(n), sealed.subspan(n).first<kAeadTagSize>());
  advance();
}

void AeadNonceSequence::seal_next(std::span<const std::uint8_t> plain, std::span<std::uint8_t> sealed) noexcept {
  const std::size_t n = plain.size();
  aead_->seal(nonce(), {}, plain, sealed.first(n), sealed.subspan(n).first<kAeadTagSize>());
  advance();
}

bool AeadNonceSequence::open_next(std::span<std::uint8_t> sealed) noexcept {
  const std::size_t n = sealed.size() - kAeadTagSize;
  return open_next(sealed, sealed.first(n));
}

bool AeadNonceSequence::open_next(std::span<const std::uint8_t> sealed, std::span<std::uint8_t> plain) noexcept {
  const std::size_t n = sealed.size() - kAeadTagSize;
  const bool ok = aead_->open(nonce(), {}, sealed.first(n), plain.first(n), sealed.subspan(n).first<kAeadTagSize>());
  advance();
  return ok;
}

void AeadNonceSequence::advance() noexcept { increment_le({nonce_.data(), aead_->nonce_size()}); }

void increment_le(std::span<std::uint8_t> counter) noexcept {
  for (auto& byte : counter)
    if (++byte != 0) break;
}

}  // namespace kelvra::crypto
