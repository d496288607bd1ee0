// The pipe message between the window host and the service, and its wire form.
//
// A frame is a 4-byte big-endian payload length followed by one encoded `AppMsg`.
// The payload starts with the variant number as a variable-length integer; texts
// are a variable-length byte count followed by UTF-8 bytes. Variable-length
// integers: below 251 one byte; 251 + 2 bytes, 252 + 4 bytes or 253 + 8 bytes,
// little-endian, for larger values. Bytes after the message are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/common/error.hpp"

namespace kelvra::service {

struct StartTun {
  std::string outbound;  // one Outbound document
  friend bool operator==(const StartTun&, const StartTun&) = default;
};
struct StartProxy {
  std::string outbound;
  friend bool operator==(const StartProxy&, const StartProxy&) = default;
};
struct PingOutbounds {
  std::string outbounds;  // Outbound documents joined by "|"
  friend bool operator==(const PingOutbounds&, const PingOutbounds&) = default;
};
struct SetProxyMode {
  std::uint8_t mode = 0;
  friend bool operator==(const SetProxyMode&, const SetProxyMode&) = default;
};
struct StopEngine {
  friend bool operator==(const StopEngine&, const StopEngine&) = default;
};
struct StopService {
  friend bool operator==(const StopService&, const StopService&) = default;
};
struct Event {
  std::string text;  // one event text, service to client
  friend bool operator==(const Event&, const Event&) = default;
};

// The service's own event item before the "Terminal|" of a start it refused:
// "StartFailed:<why>|", the reason without "|" or the secret part of a server link.
inline constexpr const char* kStartFailedPrefix = "StartFailed:";

// The variant index is the tag on the wire.
using AppMsg = std::variant<StartTun, StartProxy, PingOutbounds, SetProxyMode, StopEngine, StopService, Event>;

enum class AppMsgErrorKind : std::uint8_t { Decode, Encode };

// The largest payload a frame may announce; larger frames are refused unread.
inline constexpr std::size_t kMaxFramePayload = 4u << 20;
inline constexpr std::size_t kFrameHeaderSize = 4;

// The payload bytes of `msg`. Fails only for a text that is not UTF-8.
Result<std::vector<std::uint8_t>> encode_app_msg(const AppMsg& msg);
// One message from the start of `payload`.
Result<AppMsg> decode_app_msg(std::span<const std::uint8_t> payload);

// A whole frame: length prefix and payload.
Result<std::vector<std::uint8_t>> encode_frame(const AppMsg& msg);
// The payload length announced by a frame header.
std::uint32_t frame_payload_length(std::span<const std::uint8_t, kFrameHeaderSize> header);

}  // namespace kelvra::service
