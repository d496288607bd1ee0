// The classic shadowsocks "table" cipher: a byte substitution table derived
// from the MD5 of the password by 1023 stable sorts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace kelvra::crypto {

struct SubstitutionTables {
  std::array<std::uint8_t, 256> encrypt;
  std::array<std::uint8_t, 256> decrypt;  // the inverse of `encrypt`
};

// `md5_key` is the 16-byte MD5 of the password. The tables are cached for the
// last key, because every connection of a line asks for the same ones.
std::shared_ptr<const SubstitutionTables> substitution_tables(std::span<const std::uint8_t> md5_key);

}  // namespace kelvra::crypto
