// Digests and key derivations of the shadowsocks cipher suite.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvra::crypto {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::span<const std::uint8_t> data) noexcept;
Md5Digest md5(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// OpenSSL's EVP_BytesToKey with MD5, one round and no salt:
// D1 = MD5(password), Di = MD5(D(i-1) || password), key = D1 D2 ... cut to `key_size`.
std::vector<std::uint8_t> bytes_to_key(std::string_view password, std::size_t key_size);

// HKDF with SHA-1 (RFC 5869), writing out.size() bytes.
void hkdf_sha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt,
               std::span<const std::uint8_t> info, std::span<std::uint8_t> out) noexcept;

}  // namespace kelvra::crypto
