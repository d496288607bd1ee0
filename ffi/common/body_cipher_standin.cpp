/*
 * Encrypts text with AES-256-CBC into Base64 and reverses it. Both directions fetch the key
 * through key() on each call and must agree on key and IV. Decryption reports where it stopped: -1
 * for Base64, 0 for the block length or padding, -2 for a result that is not UTF-8.
 */
#include "ffi/common/body_cipher_standin.hpp"

#include <array>
#include <fstream>
#include <openssl/evp.h>

#include "core/common/utf8.hpp"
#include "platform/settings.hpp"

namespace kelvra {
namespace {
std::array<unsigned char, 32> key() {
  std::array<unsigned char, 32> k{};
  if (auto file = platform::setting("KELVRA_BODY_KEY_FILE")) {
    std::ifstream in(*file);
    std::string hex;
    in >> hex;
    // Byte i comes from characters 2i and 2i + 1, and the bound checks the second one: 64 digits
    // end at i = 31 with 62 and 63.
    for (std::size_t i = 0; i < 32 && 2 * i + 1 < hex.size(); ++i)
      k[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return k;
}
}  // namespace

std::string encrypt_text(std::string_view text) {
  auto k = key();
  unsigned char iv[16] = {};
  std::vector<unsigned char> out(text.size() + 32);
  int n = 0, m = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k.data(), iv);
  EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  // EVP_EncodeBlock also writes a closing NUL: 16 bytes need 4 * 6 + 1 = 25, and the resize keeps
  // 24.
  std::string b64(4 * ((n + m + 2) / 3) + 1, '\0');
  b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), out.data(), n + m));
  return b64;
}

std::expected<std::vector<std::uint8_t>, std::int32_t> standin_base64_decode(std::string_view text) {
  std::string padded(text);
  while (padded.size() % 4) padded += '=';
  std::vector<std::uint8_t> out(padded.size());
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(padded.data()), int(padded.size()));
  if (n < 0) return std::unexpected(-1);
  // EVP_DecodeBlock counts padding as data: QQ becomes QQ==, decodes to 3 bytes, and 2 pads leave
  // 1.
  std::size_t pads = 0;
  while (pads < padded.size() && padded[padded.size() - 1 - pads] == '=') ++pads;
  out.resize(std::size_t(n) - pads);
  return out;
}

std::expected<std::string, std::int32_t> decrypt_text(std::string_view text) {
  auto bytes = standin_base64_decode(text);
  if (!bytes) return std::unexpected(-1);
  // Padding makes even an empty text one full block, so empty or uneven input cannot come from
  // encrypt_text.
  if (bytes->empty() || bytes->size() % 16) return std::unexpected(0);
  auto k = key();
  unsigned char iv[16] = {};
  std::string out(bytes->size() + 16, '\0');
  int n = 0, m = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k.data(), iv);
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, bytes->data(), int(bytes->size()));
  int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  if (ok != 1) return std::unexpected(0);
  out.resize(n + m);
  // A wrong key can pass the padding check by chance, so the text is checked too.
  if (!is_valid_utf8(out)) return std::unexpected(-2);
  return out;
}
}  // namespace kelvra
