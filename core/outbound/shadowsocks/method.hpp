// The shadowsocks method table: ids, names, families, key and IV or salt sizes,
// and the derivation of a method's key from the line's password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/error.hpp"
#include "core/crypto/aead.hpp"
#include "core/crypto/stream_cipher.hpp"

namespace kelvra::shadowsocks {

// The method's number; the engine tests ranges of it (1..34 stream, 35..37 AEAD,
// 38..41 the 2022 edition).
enum class SsMethod : std::uint8_t {
  None = 0,
  Table = 1,
  Rc4Md5 = 2,
  Aes128Ctr = 3,
  Aes192Ctr = 4,
  Aes256Ctr = 5,
  Aes128Cfb1 = 6,
  Aes128Cfb8 = 7,
  Aes128Cfb = 8,
  Aes192Cfb1 = 9,
  Aes192Cfb8 = 10,
  Aes192Cfb = 11,
  Aes256Cfb1 = 12,
  Aes256Cfb8 = 13,
  Aes256Cfb = 14,
  Aes128Ofb = 15,
  Aes192Ofb = 16,
  Aes256Ofb = 17,
  Camellia128Ctr = 18,
  Camellia192Ctr = 19,
  Camellia256Ctr = 20,
  Camellia128Cfb1 = 21,
  Camellia128Cfb8 = 22,
  Camellia128Cfb = 23,
  Camellia192Cfb1 = 24,
  Camellia192Cfb8 = 25,
  Camellia192Cfb = 26,
  Camellia256Cfb1 = 27,
  Camellia256Cfb8 = 28,
  Camellia256Cfb = 29,
  Camellia128Ofb = 30,
  Camellia192Ofb = 31,
  Camellia256Ofb = 32,
  Rc4 = 33,
  ChaCha20Ietf = 34,
  Aes128Gcm = 35,
  Aes256Gcm = 36,
  ChaCha20IetfPoly1305 = 37,
  Blake3Aes128Gcm = 38,
  Blake3Aes256Gcm = 39,
  Blake3ChaCha20Poly1305 = 40,
  Blake3ChaCha8Poly1305 = 41,
};

inline constexpr std::size_t kMethodCount = 42;

enum class SsMethodFamily : std::uint8_t { None, Stream, Aead, Aead2022 };

// The cipher behind a method: none, a stream cipher, or an AEAD.
using SsCipher = std::variant<std::monostate, crypto::StreamCipherAlgorithm, crypto::AeadAlgorithm>;

struct SsMethodInfo {
  SsMethod id;
  std::string_view name;  // the display name, as links name it
  SsMethodFamily family;
  std::size_t key_size;
  std::size_t iv_size;  // IV (stream) or salt (AEAD and 2022) length
  SsCipher cipher;      // for the 2022 methods the AEAD of their chunks (ChaCha8: none)
};

const SsMethodInfo& method_info(SsMethod method) noexcept;

// Case-insensitive lookup by name, with the accepted aliases ("plain", the
// empty name for "table", and the "...-cfb128" spellings).
std::optional<SsMethod> find_method(std::string_view name);

inline bool is_2022_method(SsMethod m) noexcept { return static_cast<int>(m) >= 38; }

// The preferred relay buffer of a shadowsocks stream with this method: one
// whole chunk payload plus a tag for the framed families, else 4096.
std::size_t ss_relay_buffer_size(SsMethod method) noexcept;

}  // namespace kelvra::shadowsocks
