// The stream-cipher family: the IV, then one continuous key stream each way.
#pragma once

#include <memory>
#include <vector>

#include "core/crypto/stream_cipher.hpp"
#include "core/outbound/shadowsocks/tcprelay/codec.hpp"

namespace kelvra::shadowsocks {

class StreamCipherWriter final : public FrameWriter {
 public:
  // `local_iv` leaves in front of the first bytes.
  StreamCipherWriter(std::unique_ptr<crypto::StreamCipher> cipher, std::vector<std::uint8_t> local_iv);
  std::size_t encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) override;

 private:
  std::unique_ptr<crypto::StreamCipher> cipher_;
  std::vector<std::uint8_t> pending_iv_;
};

class StreamCipherReader final : public FrameReader {
 public:
  StreamCipherReader(crypto::StreamCipherAlgorithm algorithm, std::vector<std::uint8_t> key, std::size_t iv_size);
  Result<SsDecoded> decode(std::span<std::uint8_t> wire) override;
  std::size_t max_unit_size() const override { return 16384; }
  Status on_end_of_stream(std::size_t buffered) const override;

 private:
  crypto::StreamCipherAlgorithm algorithm_;
  std::vector<std::uint8_t> key_;
  std::size_t iv_size_;
  std::unique_ptr<crypto::StreamCipher> cipher_;  // set once the server's IV is known
};

}  // namespace kelvra::shadowsocks
