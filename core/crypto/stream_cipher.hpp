// Stream ciphers of the shadowsocks cipher suite.
//
// A `StreamCipher` is one continuous key stream for one direction of one
// connection: `apply` transforms bytes in place and continues where the last
// call stopped, so a message may be processed in pieces of any size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/common/error.hpp"

namespace kelvra::crypto {

enum class StreamCipherAlgorithm : std::uint8_t {
  Table,  // the classic byte substitution table; the key is the MD5 of the password
  Rc4,
  Rc4Md5,  // RC4 keyed with MD5(key || iv)
  Aes128Ctr,
  Aes192Ctr,
  Aes256Ctr,
  Aes128Cfb1,
  Aes192Cfb1,
  Aes256Cfb1,
  Aes128Cfb8,
  Aes192Cfb8,
  Aes256Cfb8,
  Aes128Cfb,
  Aes192Cfb,
  Aes256Cfb,
  Aes128Ofb,
  Aes192Ofb,
  Aes256Ofb,
  Camellia128Ctr,
  Camellia192Ctr,
  Camellia256Ctr,
  Camellia128Cfb1,
  Camellia192Cfb1,
  Camellia256Cfb1,
  Camellia128Cfb8,
  Camellia192Cfb8,
  Camellia256Cfb8,
  Camellia128Cfb,
  Camellia192Cfb,
  Camellia256Cfb,
  Camellia128Ofb,
  Camellia192Ofb,
  Camellia256Ofb,
  ChaCha20Ietf,  // 12-byte nonce, block counter from 0
};

enum class CipherDirection : std::uint8_t { Encrypt, Decrypt };

class StreamCipher {
 public:
  virtual ~StreamCipher() = default;
  StreamCipher() = default;
  StreamCipher(const StreamCipher&) = delete;
  StreamCipher& operator=(const StreamCipher&) = delete;

  virtual void apply(std::span<std::uint8_t> data) noexcept = 0;
};

// Key and IV sizes must be those of the algorithm (the IV is empty for
// Table and Rc4). Fails on a wrong size.
Result<std::unique_ptr<StreamCipher>> make_stream_cipher(StreamCipherAlgorithm alg, std::span<const std::uint8_t> key,
                                                         std::span<const std::uint8_t> iv, CipherDirection direction);

}  // namespace kelvra::crypto
