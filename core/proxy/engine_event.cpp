/*
 * Formats each kind of engine event as one text for the user interface, picking the format by the
 * type held in the variant.
 */
#include "core/proxy/engine_event.hpp"

#include <string>

namespace kelvra::proxy {

std::string event_text(const EngineEvent& event) {
  struct Text {
    std::string operator()(const StartedEvent&) const { return "Started|"; }
    std::string operator()(const FlowEvent& e) const {
      return "Flow id:" + std::to_string(e.id) + ",rx:" + std::to_string(e.rx) + ",tx:" + std::to_string(e.tx) + "|";
    }
    std::string operator()(const SyncEvent& e) const {
      return "Sync id:" + std::to_string(e.id) + ",flow:" + std::to_string(e.flow) +
             ",pflow:" + std::to_string(e.pflow) + "|";
    }
    std::string operator()(const PingEvent& e) const {
      return "Ping tag:" + e.tag + ",delay:" + std::to_string(e.delay) + "|";
    }
    std::string operator()(const TerminalEvent&) const { return "Terminal|"; }
  };
  // Text needs an overload for every alternative of EngineEvent: a new event type does not compile
  // until its text is added.
  return std::visit(Text{}, event);
}

}  // namespace kelvra::proxy
