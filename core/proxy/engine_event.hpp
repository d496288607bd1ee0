// The engine's events for the user interface and their texts.
//
// Each event becomes one short text ending in "|": "Started|",
// "Flow id:7,rx:1024,tx:0|", "Sync id:1,flow:2,pflow:3|", "Ping tag:hk-01,delay:-2|",
// "Terminal|". Texts such as a tag are inserted unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kelvra::proxy {

struct StartedEvent {
  friend bool operator==(const StartedEvent&, const StartedEvent&) = default;
};
struct FlowEvent {
  std::int64_t id = 0;  // the line's id
  std::uint64_t rx = 0;
  std::uint64_t tx = 0;
  friend bool operator==(const FlowEvent&, const FlowEvent&) = default;
};
struct SyncEvent {
  std::int64_t id = 0;  // the user's id
  std::int64_t flow = 0;
  std::int64_t pflow = 0;
  friend bool operator==(const SyncEvent&, const SyncEvent&) = default;
};
struct PingEvent {
  std::string tag;
  std::int32_t delay = 0;  // milliseconds; 0, -1 or -2 for the failures
  friend bool operator==(const PingEvent&, const PingEvent&) = default;
};
struct TerminalEvent {
  friend bool operator==(const TerminalEvent&, const TerminalEvent&) = default;
};

using EngineEvent = std::variant<StartedEvent, FlowEvent, SyncEvent, PingEvent, TerminalEvent>;

std::string event_text(const EngineEvent& event);

}  // namespace kelvra::proxy
