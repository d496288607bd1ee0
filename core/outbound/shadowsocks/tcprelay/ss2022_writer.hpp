// The sealing side of a 2022 TCP connection, free of I/O: it turns payload into chunks.
//
// The first chunk leaves behind the local salt, the identity headers and the sealed
// fixed request header (type 0, timestamp, chunk length); every later chunk is a sealed
// 2-byte length followed by the sealed payload. A chunk carries at most 0xFFFF bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/common/address.hpp"
#include "core/common/error.hpp"
#include "core/crypto/aead.hpp"
#include "core/outbound/shadowsocks/ss2022_keys.hpp"

namespace kelvra::shadowsocks {

class Ss2022TcpWriter {
 public:
  // `salt` is the fresh local salt (the method's salt length). Fails when a key has the
  // wrong length for the method.
  static Result<Ss2022TcpWriter> create(SsMethod method, std::span<const std::uint8_t> key,
                                        IdentityKeySpan identity_keys, std::span<const std::uint8_t> salt,
                                        UnixClock clock);

  // Seals the next chunk from the first at most 0xFFFF bytes of `payload` and appends it
  // to `out`; returns how many payload bytes it took.
  std::size_t seal_chunk(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);

  // The local salt the server must echo in its response header.
  std::span<const std::uint8_t> salt() const { return salt_; }

 private:
  Ss2022TcpWriter(std::unique_ptr<crypto::Aead> aead, std::vector<std::uint8_t> salt, std::vector<std::uint8_t> prefix,
                  UnixClock clock)
      : cipher_(std::move(aead)), salt_(std::move(salt)), prefix_(std::move(prefix)), clock_(std::move(clock)) {}

  void append_sealed(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out);

  crypto::AeadNonceSequence cipher_;
  std::vector<std::uint8_t> salt_;
  std::vector<std::uint8_t> prefix_;  // salt and identity headers, until the first chunk
  UnixClock clock_;
  bool first_chunk_ = true;
};

// The padding length of a request header: 0 to 900 (uniform) before an empty first
// payload, else 0.
std::size_t random_padding_length(std::size_t first_payload_length);

// The request header that the first chunks carry: the destination, the padding length
// (big-endian), that many zero bytes and the first payload. Fails for a destination name
// over 255 bytes.
Result<std::vector<std::uint8_t>> build_ss2022_request_header(const Address& destination,
                                                              std::span<const std::uint8_t> payload);

}  // namespace kelvra::shadowsocks
