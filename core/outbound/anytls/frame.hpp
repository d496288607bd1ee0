// AnyTLS frames: a 7-byte head (command, stream id, data length, all big-endian) and
// at most 65535 data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvra::anytls {

enum class Command : std::uint8_t {
  Padding = 0,
  Syn = 1,   // open stream
  Push = 2,  // data
  Fin = 3,   // close stream
  Settings = 4,
  Alert = 5,
  UpdatePadding = 6,  // a new padding scheme
  SynAck = 7,
  HeartRequest = 8,
  HeartResponse = 9,
  ServerSettings = 10,
};

inline constexpr std::size_t kFrameHeadSize = 7;
inline constexpr std::size_t kMaxFrameData = 65535;

// Appends one frame; `data` must not exceed kMaxFrameData bytes.
void encode_frame(Command command, std::uint32_t stream_id, std::span<const std::uint8_t> data,
                  std::vector<std::uint8_t>& out);
// Appends one frame whose data is `zeros` zero bytes (at most kMaxFrameData).
void encode_zero_frame(Command command, std::uint32_t stream_id, std::size_t zeros, std::vector<std::uint8_t>& out);

}  // namespace kelvra::anytls
