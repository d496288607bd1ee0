#include "core/crypto/kdf.hpp"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/md5.h>

namespace kelvra::crypto {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Md5Digest md5(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  Md5Digest out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, out.data(), nullptr);
  EVP_MD_CTX_free(ctx);
  return out;
}

Md5Digest md5(std::span<const std::uint8_t> data) noexcept { return md5(data, {}); }

std::vector<std::uint8_t> bytes_to_key(std::string_view password, std::size_t key_size) {
  std::vector<std::uint8_t> key;
  key.reserve(key_size + 16);
  const auto pass = bytes_of(password);
  Md5Digest block = md5(pass);
  while (true) {
    key.insert(key.end(), block.begin(), block.end());
    if (key.size() >= key_size) break;
    block = md5(block, pass);
  }
  key.resize(key_size);
  return key;
}

void hkdf_sha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt,
               std::span<const std::uint8_t> info, std::span<std::uint8_t> out) noexcept {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha1());
  EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt.data(), static_cast<int>(salt.size()));
  EVP_PKEY_CTX_set1_hkdf_key(ctx, key.data(), static_cast<int>(key.size()));
  EVP_PKEY_CTX_add1_hkdf_info(ctx, info.data(), static_cast<int>(info.size()));
  std::size_t len = out.size();
  EVP_PKEY_derive(ctx, out.data(), &len);
  EVP_PKEY_CTX_free(ctx);
}

}  // namespace kelvra::crypto
