#include "core/crypto/kdf.hpp"

#include <algorithm>
#include <initializer_list>
#include <memory>

#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/md5.h>

namespace kelvra::crypto {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using Sha1Digest = std::array<std::uint8_t, 20>;
constexpr std::size_t kSha1Block = 64;

// SHA-1 looked up once: an implicit look-up per use costs more than the digest itself.
const EVP_MD* sha1_digest() noexcept {
  static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return digest;
}

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

Sha1Digest sha1(std::initializer_list<std::span<const std::uint8_t>> parts) noexcept {
  thread_local DigestContext context;
  EVP_DigestInit_ex2(context.ctx, sha1_digest(), nullptr);
  for (auto part : parts) EVP_DigestUpdate(context.ctx, part.data(), part.size());
  Sha1Digest out{};
  EVP_DigestFinal_ex(context.ctx, out.data(), nullptr);
  return out;
}

// HMAC-SHA1 (RFC 2104) of the concatenated `parts`.
Sha1Digest hmac_sha1(std::span<const std::uint8_t> key,
                     std::initializer_list<std::span<const std::uint8_t>> parts) noexcept {
  std::array<std::uint8_t, kSha1Block> inner_pad{};
  if (key.size() > kSha1Block) {
    const Sha1Digest hashed = sha1({key});
    std::copy(hashed.begin(), hashed.end(), inner_pad.begin());
  } else {
    std::copy(key.begin(), key.end(), inner_pad.begin());
  }
  std::array<std::uint8_t, kSha1Block> outer_pad = inner_pad;
  for (auto& b : inner_pad) b ^= 0x36;
  for (auto& b : outer_pad) b ^= 0x5c;

  thread_local DigestContext context;
  EVP_DigestInit_ex2(context.ctx, sha1_digest(), nullptr);
  EVP_DigestUpdate(context.ctx, inner_pad.data(), inner_pad.size());
  for (auto part : parts) EVP_DigestUpdate(context.ctx, part.data(), part.size());
  Sha1Digest inner{};
  EVP_DigestFinal_ex(context.ctx, inner.data(), nullptr);
  Sha1Digest out = sha1({outer_pad, inner});
  OPENSSL_cleanse(inner_pad.data(), inner_pad.size());
  OPENSSL_cleanse(outer_pad.data(), outer_pad.size());
  return out;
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
  // Extract: the salt keys the MAC (an empty salt pads to the same block as HashLen zeros).
  Sha1Digest prk = hmac_sha1(salt, {key});
  // Expand: T(i) = HMAC(PRK, T(i-1) || info || i).
  Sha1Digest block{};
  std::span<const std::uint8_t> previous;
  std::uint8_t counter = 1;
  for (std::size_t done = 0; done < out.size(); ++counter) {
    const std::uint8_t index[] = {counter};
    block = hmac_sha1(prk, {previous, info, index});
    const std::size_t n = std::min(block.size(), out.size() - done);
    std::copy_n(block.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
    previous = block;
  }
  OPENSSL_cleanse(prk.data(), prk.size());
  OPENSSL_cleanse(block.data(), block.size());
}

}  // namespace kelvra::crypto
