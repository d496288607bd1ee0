/*
 * Encrypts or decrypts one 16-byte block in place with libcrypto contexts that create() keys once,
 * so later calls skip the key setup. Copies of a cipher share the same pair of contexts through a
 * shared_ptr.
 */
#include "core/crypto/aes_block.hpp"

#include <openssl/evp.h>

namespace kelvra::crypto {

struct AesBlockCipher::Contexts {
  struct Free {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, Free> enc{EVP_CIPHER_CTX_new()};
  std::unique_ptr<EVP_CIPHER_CTX, Free> dec{EVP_CIPHER_CTX_new()};
};

namespace {

const EVP_CIPHER* ecb_for(std::size_t key_len) {
  switch (key_len) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
  }
}

void run_block(EVP_CIPHER_CTX* ctx, AesBlock block) {
  int out_len = 0;
  // ECB on one whole block with padding off cannot fail once the context is keyed.
  EVP_CipherUpdate(ctx, block.data(), &out_len, block.data(), int(block.size()));
}

}  // namespace

std::optional<AesBlockCipher> AesBlockCipher::create(std::span<const std::uint8_t> key) {
  const EVP_CIPHER* cipher = ecb_for(key.size());
  if (cipher == nullptr) return std::nullopt;
  auto ctx = std::make_shared<Contexts>();
  // Either allocation can give null, so both pointers are tested before any keying. On failure ctx
  // goes out of scope and its deleters free what was built.
  if (!ctx->enc || !ctx->dec || EVP_CipherInit_ex(ctx->enc.get(), cipher, nullptr, key.data(), nullptr, 1) != 1 ||
      EVP_CipherInit_ex(ctx->dec.get(), cipher, nullptr, key.data(), nullptr, 0) != 1)
    return std::nullopt;
  // With padding on, a decrypting context would hold back its last block until a final call, and
  // run_block makes none.
  EVP_CIPHER_CTX_set_padding(ctx->enc.get(), 0);
  EVP_CIPHER_CTX_set_padding(ctx->dec.get(), 0);
  return AesBlockCipher(std::move(ctx));
}

void AesBlockCipher::encrypt(AesBlock block) const { run_block(ctx_->enc.get(), block); }
void AesBlockCipher::decrypt(AesBlock block) const { run_block(ctx_->dec.get(), block); }

}  // namespace kelvra::crypto
