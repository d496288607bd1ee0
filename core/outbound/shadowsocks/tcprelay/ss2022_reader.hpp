// The opening side of a 2022 TCP connection, free of I/O: the caller hands it exactly
// the bytes it asks for, step by step.
//
// Steps: the response header (server salt, then the sealed type 1, timestamp, echoed
// request salt and first chunk length), then data chunks, each after a sealed 2-byte
// length. The header's timestamp must be within 30 seconds of our clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/common/error.hpp"
#include "core/crypto/aead.hpp"
#include "core/outbound/shadowsocks/ss2022_keys.hpp"

namespace kelvra::shadowsocks {

class Ss2022TcpReader {
 public:
  // Fails when the key has the wrong length for the method.
  static Result<Ss2022TcpReader> create(SsMethod method, std::span<const std::uint8_t> key, UnixClock clock);

  // The size of the response header: 59 bytes for 16-byte salts, 91 for 32-byte ones.
  std::size_t header_size() const { return 2 * salt_size_ + 1 + 8 + 2 + crypto::kAeadTagSize; }
  // How many bytes the next step takes.
  std::size_t wanted() const;
  bool expects_header() const { return state_ == State::Header; }
  // True where the server may end the stream cleanly: before the header, between chunks.
  bool at_boundary() const { return state_ != State::Data; }

  // True when the next step is a data chunk.
  bool expects_data() const { return state_ == State::Data; }

  // Opens exactly wanted() bytes in place. After a data chunk the result is its
  // plaintext (a view into `bytes`); after the header or a length it is empty.
  Result<std::span<std::uint8_t>> process(std::span<std::uint8_t> bytes);
  // A data chunk step (expects_data()): opens exactly wanted() bytes into `plain`
  // (wanted() - 16 bytes that do not overlap them); the result is `plain`.
  Result<std::span<std::uint8_t>> process_data_into(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> plain);

  // The request salt the server echoed (empty before the header).
  std::span<const std::uint8_t> request_salt() const { return request_salt_; }
  std::uint64_t data_chunks() const { return data_chunks_; }

 private:
  enum class State : std::uint8_t { Header, Length, Data };

  Ss2022TcpReader(SsMethod method, std::vector<std::uint8_t> key, UnixClock clock);

  Result<std::span<std::uint8_t>> open_header(std::span<std::uint8_t> bytes);

  SsMethod method_;
  std::vector<std::uint8_t> key_;
  UnixClock clock_;
  std::size_t salt_size_;
  std::optional<crypto::AeadNonceSequence> cipher_;  // once the server salt is known
  std::vector<std::uint8_t> request_salt_;
  State state_ = State::Header;
  std::size_t chunk_size_ = 0;
  std::uint64_t data_chunks_ = 0;
};

}  // namespace kelvra::shadowsocks
