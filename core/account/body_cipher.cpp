/*
 * Turns text into base64 AES-CBC cipher text and back. encrypt_text pads, encrypts and then
 * encodes; decrypt_text undoes the steps in reverse and adds a UTF-8 check, with a separate
 * failure code for each stage. Both directions share cbc_blocks, which handles whole blocks only,
 * so padding is added and checked by hand around it.
 */
#include "core/account/body_cipher.hpp"

#include <memory>

#include <openssl/evp.h>

#include "core/common/base64.hpp"
#include "core/common/utf8.hpp"

namespace kelvra::account {

namespace {

constexpr std::size_t kBlock = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const EVP_CIPHER* cbc_for(std::size_t key_size) {
  switch (key_size) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

// Runs the raw CBC transform over whole blocks (no padding by OpenSSL).
std::optional<std::vector<std::uint8_t>> cbc_blocks(std::span<const std::uint8_t> in, std::span<const std::uint8_t> key,
                                                    bool encrypt) {
  const EVP_CIPHER* cipher = cbc_for(key.size());
  if (cipher == nullptr || in.size() % kBlock != 0) return std::nullopt;
  static constexpr std::uint8_t kZeroIv[kBlock] = {};
  CipherContext ctx(EVP_CIPHER_CTX_new());
  // OpenSSL's own padding would add a further block when encrypting and strip the pad before
  // cbc_decrypt_padded could check it.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), kZeroIv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return std::nullopt;
  std::vector<std::uint8_t> out(in.size());
  int written = 0;
  if (!in.empty() && EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) != 1)
    return std::nullopt;
  int final_written = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final_written) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

}  // namespace

std::vector<std::uint8_t> cbc_encrypt_padded(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> key) {
  // A text of 5 bytes gets 11 bytes of value 11; one of exactly 16 gets a full extra block of 16s,
  // so the last byte always tells how much to remove.
  const std::size_t pad = kBlock - plain.size() % kBlock;  // 1 to 16
  std::vector<std::uint8_t> padded(plain.begin(), plain.end());
  padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
  // An empty result means failure, since padded output is at least 16 bytes long.
  return cbc_blocks(padded, key, true).value_or(std::vector<std::uint8_t>{});
}

std::optional<std::vector<std::uint8_t>> cbc_decrypt_padded(std::span<const std::uint8_t> cipher,
                                                            std::span<const std::uint8_t> key) {
  // Zero bytes would pass the whole-block test, and back() below needs at least one byte.
  if (cipher.empty()) return std::nullopt;
  auto plain = cbc_blocks(cipher, key, false);
  if (!plain) return std::nullopt;
  // PKCS#7 with a block of 16: the pad is 1 to 16 bytes, each holding the pad length.
  const std::size_t pad = plain->back();
  // The input holds at least one block, so a pad of up to 16 cannot make the start index below
  // wrap under zero.
  if (pad < 1 || pad > kBlock) return std::nullopt;
  for (std::size_t i = plain->size() - pad; i < plain->size(); ++i)
    if ((*plain)[i] != pad) return std::nullopt;
  plain->resize(plain->size() - pad);
  return plain;
}

std::string encrypt_text(std::string_view text, const BodyKey& key) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return base64_encode(cbc_encrypt_padded(bytes, key));
}

std::expected<std::string, std::int32_t> decrypt_text(std::string_view cipher_text, const BodyKey& key) {
  auto bytes = base64_decode(cipher_text);
  if (!bytes) return std::unexpected(kDecryptNotBase64);
  auto plain = cbc_decrypt_padded(*bytes, key);
  if (!plain) return std::unexpected(kDecryptBadCipher);
  if (!is_valid_utf8(*plain)) return std::unexpected(kDecryptNotUtf8);
  return std::string(plain->begin(), plain->end());
}

}  // namespace kelvra::account
