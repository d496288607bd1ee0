#include "core/crypto/kdf.hpp"

#include <algorithm>
#include <initializer_list>

// The direct SHA-1 functions are marked deprecated in favour of EVP, whose per-call cost
// is what this file avoids; they remain part of libcrypto 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace kelvra::crypto {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using Sha1Digest = std::array<std::uint8_t, 20>;
constexpr std::size_t kSha1Block = 64;

// SHA-1 through libcrypto's direct functions: the state is a plain struct on the stack
// (no context allocation, no provider dispatch per call) and the block function is the
// same hardware-assisted one the EVP path ends in. A keyed MAC keeps the state after its
// padded key block, so the key costs one block however many messages follow.
struct Sha1 {
  SHA_CTX state;

  Sha1() noexcept { SHA1_Init(&state); }
  void update(std::span<const std::uint8_t> bytes) noexcept { SHA1_Update(&state, bytes.data(), bytes.size()); }
  Sha1Digest finish() noexcept {
    Sha1Digest out{};
    SHA1_Final(out.data(), &state);
    return out;
  }
};

// HMAC-SHA1 (RFC 2104) under one key, for any number of messages.
class HmacSha1 {
 public:
  explicit HmacSha1(std::span<const std::uint8_t> key) noexcept {
    std::array<std::uint8_t, kSha1Block> pad{};
    if (key.size() > kSha1Block) {
      Sha1 hashed;
      hashed.update(key);
      const Sha1Digest digest = hashed.finish();
      std::copy(digest.begin(), digest.end(), pad.begin());
    } else {
      std::copy(key.begin(), key.end(), pad.begin());
    }
    for (auto& b : pad) b ^= 0x36;
    inner_.update(pad);
    for (auto& b : pad) b ^= 0x36 ^ 0x5c;
    outer_.update(pad);
    OPENSSL_cleanse(pad.data(), pad.size());
  }
  ~HmacSha1() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }
  HmacSha1(const HmacSha1&) = delete;
  HmacSha1& operator=(const HmacSha1&) = delete;

  // The MAC of the concatenated `parts`.
  Sha1Digest mac(std::initializer_list<std::span<const std::uint8_t>> parts) const noexcept {
    Sha1 inner = inner_;
    for (auto part : parts) inner.update(part);
    Sha1Digest digest = inner.finish();
    Sha1 outer = outer_;
    outer.update(digest);
    OPENSSL_cleanse(digest.data(), digest.size());
    return outer.finish();
  }

 private:
  Sha1 inner_;
  Sha1 outer_;
};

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
  Sha1Digest prk = HmacSha1(salt).mac({key});
  const HmacSha1 expand(prk);
  // Expand: T(i) = HMAC(PRK, T(i-1) || info || i).
  Sha1Digest block{};
  std::span<const std::uint8_t> previous;
  std::uint8_t counter = 1;
  for (std::size_t done = 0; done < out.size(); ++counter) {
    const std::uint8_t index[] = {counter};
    block = expand.mac({previous, info, index});
    const std::size_t n = std::min(block.size(), out.size() - done);
    std::copy_n(block.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
    previous = block;
  }
  OPENSSL_cleanse(prk.data(), prk.size());
  OPENSSL_cleanse(block.data(), block.size());
}

}  // namespace kelvra::crypto
