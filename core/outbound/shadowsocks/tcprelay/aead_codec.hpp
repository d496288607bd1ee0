// The AEAD family: the salt, then chunks of a sealed 2-byte length and a sealed
// payload of at most 0x3FFF bytes, under a subkey HKDF-SHA1(key, salt, "ss-subkey").
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/crypto/aead.hpp"
#include "core/outbound/shadowsocks/tcprelay/codec.hpp"

namespace kelvra::shadowsocks {

inline constexpr std::size_t kAeadMaxPayload = 0x3FFF;

// The session subkey of the AEAD family.
std::vector<std::uint8_t> aead_subkey(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt);

class AeadChunkWriter final : public FrameWriter {
 public:
  // Fails on a key of the wrong size for `algorithm`.
  static Result<std::unique_ptr<AeadChunkWriter>> create(crypto::AeadAlgorithm algorithm,
                                                         std::span<const std::uint8_t> key,
                                                         std::vector<std::uint8_t> local_salt);
  std::size_t encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) override;
  void release_scratch() override { sealer_.release_scratch(); }

 private:
  AeadChunkWriter(crypto::AeadNonceSequence sealer, std::vector<std::uint8_t> salt);
  crypto::AeadNonceSequence sealer_;
  std::vector<std::uint8_t> pending_salt_;
};

class AeadChunkReader final : public FrameReader {
 public:
  AeadChunkReader(crypto::AeadAlgorithm algorithm, std::vector<std::uint8_t> key, std::size_t salt_size);
  Result<SsDecoded> decode(std::span<std::uint8_t> wire) override;
  Result<SsDecoded> decode_into(std::span<std::uint8_t> wire, std::span<std::uint8_t> room) override;
  std::size_t max_unit_size() const override { return kAeadMaxPayload + crypto::kAeadTagSize + salt_size_; }
  Status on_end_of_stream(std::size_t buffered) const override;
  void release_scratch() override {
    if (opener_) opener_->release_scratch();
  }

 private:
  // decode (no room: in place) and decode_into.
  Result<SsDecoded> next_unit(std::span<std::uint8_t> wire, std::optional<std::span<std::uint8_t>> room);

  crypto::AeadAlgorithm algorithm_;
  std::vector<std::uint8_t> key_;
  std::size_t salt_size_;
  std::optional<crypto::AeadNonceSequence> opener_;  // set once the server's salt is known
  std::optional<std::size_t> data_length_;           // set between a length and its payload
};

}  // namespace kelvra::shadowsocks
