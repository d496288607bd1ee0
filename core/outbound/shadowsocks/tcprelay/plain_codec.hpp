// The "none" method: bytes pass unchanged (the request header still leads).
#pragma once

#include "core/outbound/shadowsocks/tcprelay/codec.hpp"

namespace kelvra::shadowsocks {

class PlainWriter final : public FrameWriter {
 public:
  std::size_t encode(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& wire) override;
};

class PlainReader final : public FrameReader {
 public:
  Result<SsDecoded> decode(std::span<std::uint8_t> wire) override;
  std::size_t max_unit_size() const override { return 16384; }
  Status on_end_of_stream(std::size_t) const override { return {}; }
};

}  // namespace kelvra::shadowsocks
