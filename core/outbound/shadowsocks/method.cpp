/*
 * Keeps the fixed table of shadowsocks methods and answers lookups on it by id and by name. The
 * table is indexed directly by the numeric value of SsMethod, so the id, the row order and the
 * enum must agree. A name is folded to lower case, tried against the table and then against a
 * short alias list, and yields an id that method_info turns back into sizes, family and cipher.
 * The relay buffer size is derived from the family found there.
 */
#include "core/outbound/shadowsocks/method.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kelvra::shadowsocks {
namespace {

using F = SsMethodFamily;
using S = crypto::StreamCipherAlgorithm;
using A = crypto::AeadAlgorithm;
using M = SsMethod;

// Row n must describe the method whose enum value is n, because method_info uses the value as an
// index without comparing ids: Rc4Md5 is 2 and sits in the third row. A row inserted or moved
// without renumbering the enum would silently hand out another method's sizes. Names must be lower
// case, since find_method compares them with a lowered input.
const std::array<SsMethodInfo, kMethodCount> kMethods{{
    {M::None, "none", F::None, 0, 0, std::monostate{}},
    {M::Table, "table", F::Stream, 0, 0, S::Table},
    {M::Rc4Md5, "rc4-md5", F::Stream, 16, 16, S::Rc4Md5},
    {M::Aes128Ctr, "aes-128-ctr", F::Stream, 16, 16, S::Aes128Ctr},
    {M::Aes192Ctr, "aes-192-ctr", F::Stream, 24, 16, S::Aes192Ctr},
    {M::Aes256Ctr, "aes-256-ctr", F::Stream, 32, 16, S::Aes256Ctr},
    {M::Aes128Cfb1, "aes-128-cfb1", F::Stream, 16, 16, S::Aes128Cfb1},
    {M::Aes128Cfb8, "aes-128-cfb8", F::Stream, 16, 16, S::Aes128Cfb8},
    {M::Aes128Cfb, "aes-128-cfb", F::Stream, 16, 16, S::Aes128Cfb},
    {M::Aes192Cfb1, "aes-192-cfb1", F::Stream, 24, 16, S::Aes192Cfb1},
    {M::Aes192Cfb8, "aes-192-cfb8", F::Stream, 24, 16, S::Aes192Cfb8},
    {M::Aes192Cfb, "aes-192-cfb", F::Stream, 24, 16, S::Aes192Cfb},
    {M::Aes256Cfb1, "aes-256-cfb1", F::Stream, 32, 16, S::Aes256Cfb1},
    {M::Aes256Cfb8, "aes-256-cfb8", F::Stream, 32, 16, S::Aes256Cfb8},
    {M::Aes256Cfb, "aes-256-cfb", F::Stream, 32, 16, S::Aes256Cfb},
    {M::Aes128Ofb, "aes-128-ofb", F::Stream, 16, 16, S::Aes128Ofb},
    {M::Aes192Ofb, "aes-192-ofb", F::Stream, 24, 16, S::Aes192Ofb},
    {M::Aes256Ofb, "aes-256-ofb", F::Stream, 32, 16, S::Aes256Ofb},
    {M::Camellia128Ctr, "camellia-128-ctr", F::Stream, 16, 16, S::Camellia128Ctr},
    {M::Camellia192Ctr, "camellia-192-ctr", F::Stream, 24, 16, S::Camellia192Ctr},
    {M::Camellia256Ctr, "camellia-256-ctr", F::Stream, 32, 16, S::Camellia256Ctr},
    {M::Camellia128Cfb1, "camellia-128-cfb1", F::Stream, 16, 16, S::Camellia128Cfb1},
    {M::Camellia128Cfb8, "camellia-128-cfb8", F::Stream, 16, 16, S::Camellia128Cfb8},
    {M::Camellia128Cfb, "camellia-128-cfb", F::Stream, 16, 16, S::Camellia128Cfb},
    {M::Camellia192Cfb1, "camellia-192-cfb1", F::Stream, 24, 16, S::Camellia192Cfb1},
    {M::Camellia192Cfb8, "camellia-192-cfb8", F::Stream, 24, 16, S::Camellia192Cfb8},
    {M::Camellia192Cfb, "camellia-192-cfb", F::Stream, 24, 16, S::Camellia192Cfb},
    {M::Camellia256Cfb1, "camellia-256-cfb1", F::Stream, 32, 16, S::Camellia256Cfb1},
    {M::Camellia256Cfb8, "camellia-256-cfb8", F::Stream, 32, 16, S::Camellia256Cfb8},
    {M::Camellia256Cfb, "camellia-256-cfb", F::Stream, 32, 16, S::Camellia256Cfb},
    {M::Camellia128Ofb, "camellia-128-ofb", F::Stream, 16, 16, S::Camellia128Ofb},
    {M::Camellia192Ofb, "camellia-192-ofb", F::Stream, 24, 16, S::Camellia192Ofb},
    {M::Camellia256Ofb, "camellia-256-ofb", F::Stream, 32, 16, S::Camellia256Ofb},
    {M::Rc4, "rc4", F::Stream, 16, 0, S::Rc4},
    {M::ChaCha20Ietf, "chacha20-ietf", F::Stream, 32, 12, S::ChaCha20Ietf},
    {M::Aes128Gcm, "aes-128-gcm", F::Aead, 16, 16, A::Aes128Gcm},
    {M::Aes256Gcm, "aes-256-gcm", F::Aead, 32, 32, A::Aes256Gcm},
    {M::ChaCha20IetfPoly1305, "chacha20-ietf-poly1305", F::Aead, 32, 32, A::ChaCha20Poly1305},
    {M::Blake3Aes128Gcm, "2022-blake3-aes-128-gcm", F::Aead2022, 16, 16, A::Aes128Gcm},
    {M::Blake3Aes256Gcm, "2022-blake3-aes-256-gcm", F::Aead2022, 32, 32, A::Aes256Gcm},
    {M::Blake3ChaCha20Poly1305, "2022-blake3-chacha20-poly1305", F::Aead2022, 32, 32, A::ChaCha20Poly1305},
    {M::Blake3ChaCha8Poly1305, "2022-blake3-chacha8-poly1305", F::Aead2022, 32, 32, std::monostate{}},
}};

struct Alias {
  std::string_view name;
  SsMethod method;
};
// Extra spellings that map to a method which already has its own row, so method_info reports the
// table's name and not the alias. They must be lower case for the same reason as the table's
// names.
constexpr std::array<Alias, 8> kAliases{{
    {"plain", M::None},
    {"", M::Table},
    {"aes-128-cfb128", M::Aes128Cfb},
    {"aes-192-cfb128", M::Aes192Cfb},
    {"aes-256-cfb128", M::Aes256Cfb},
    {"camellia-128-cfb128", M::Camellia128Cfb},
    {"camellia-192-cfb128", M::Camellia192Cfb},
    {"camellia-256-cfb128", M::Camellia256Cfb},
}};

}  // namespace

// The index isn't range-checked: the value must be below kMethodCount, so a number cast to
// SsMethod has to be validated first.
const SsMethodInfo& method_info(SsMethod method) noexcept { return kMethods[static_cast<std::size_t>(method)]; }

// Linear search that returns nullopt for an unknown name. Table names win over aliases because
// they are tried first.
std::optional<SsMethod> find_method(std::string_view name) {
  std::string lower(name);
  // Folds only ASCII letters, independent of the locale: 'A' (65) becomes 'a' (97), while digits,
  // dashes and bytes above 127 stay as they are.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (const auto& info : kMethods)
    if (info.name == lower) return info.id;
  for (const auto& alias : kAliases)
    if (alias.name == lower) return alias.method;
  return std::nullopt;
}

// The AEAD families get one full payload plus a 16-byte tag: 0x3FFF + 16 = 16399 bytes and 0xFFFF
// + 16 = 65551 bytes. The default covers None and Stream.
std::size_t ss_relay_buffer_size(SsMethod method) noexcept {
  switch (method_info(method).family) {
    case SsMethodFamily::Aead: return 0x3FFF + 16;
    case SsMethodFamily::Aead2022: return 0xFFFF + 16;
    default: return 4096;
  }
}

}  // namespace kelvra::shadowsocks
