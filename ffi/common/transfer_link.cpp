/*
 * Turns a settings string into plain link text. Input without the prefix is returned unchanged and
 * needs no key; prefixed input goes through base64 decoding, AES-CBC decryption and a UTF-8 check.
 * The helpers report failure as an empty optional, and transfer_link maps it to one error code,
 * keeping a separate code for an absent key.
 */
#include "ffi/common/transfer_link.hpp"

#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "core/common/utf8.hpp"
#include "ffi/common/body_cipher_standin.hpp"

namespace kelvra::account {

namespace {

constexpr std::string_view kPrefix = "enc://";

// Any other length, including an empty key, gives null, which decrypt_cbc treats as a failure.
const EVP_CIPHER* cipher_for(std::size_t key_bytes) {
  switch (key_bytes) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

// AES-CBC with a zero IV, then PKCS#7 padding of 1 to 16 bytes removed.
std::optional<std::string> decrypt_cbc(std::string_view key, const std::vector<std::uint8_t>& bytes) {
  const EVP_CIPHER* cipher = cipher_for(key.size());
  // CBC works on whole 16-byte blocks, and the padding step below needs at least one byte to read.
  if (cipher == nullptr || bytes.empty() || bytes.size() % 16 != 0) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  const unsigned char iv[16] = {};
  std::string plain(bytes.size(), '\0');
  int written = 0;
  // With padding off, OpenSSL holds no last block back, so the update call must yield every byte
  // and no final call is needed.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, bytes.data(),
                        static_cast<int>(bytes.size())) != 1 ||
      static_cast<std::size_t>(written) != bytes.size())
    return std::nullopt;
  // If 32 decrypted bytes end in 5, bytes 27 to 31 must all be 5 and 27 bytes remain. The
  // subtraction cannot wrap, since pad is at most 16 and at least one block exists.
  const std::size_t pad = static_cast<unsigned char>(plain.back());
  if (pad < 1 || pad > 16) return std::nullopt;
  for (std::size_t i = plain.size() - pad; i < plain.size(); ++i)
    if (static_cast<unsigned char>(plain[i]) != pad) return std::nullopt;
  plain.resize(plain.size() - pad);
  return plain;
}

}  // namespace

std::expected<std::string, std::int32_t> transfer_link(std::string_view settings,
                                                       std::optional<std::string_view> key) {
  if (!settings.starts_with(kPrefix)) return std::string(settings);
  if (!key) return std::unexpected(kLinkKeyMissing);
  auto bytes = standin_base64_decode(settings.substr(kPrefix.size()));
  if (!bytes) return std::unexpected(kLinkUndecryptable);
  auto plain = decrypt_cbc(*key, *bytes);
  if (!plain || !is_valid_utf8(*plain)) return std::unexpected(kLinkUndecryptable);
  return std::move(*plain);
}

}  // namespace kelvra::account
