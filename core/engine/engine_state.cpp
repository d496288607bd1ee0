/*
 * Holds the engine state and the link key as function-local statics, so each is built once, on
 * first use, even when threads race.
 */
#include "core/engine/engine_state.hpp"

namespace kelvra::engine {

SharedEngineState& engine_state() {
  static SharedEngineState shared{{}, EngineState{.runtime = std::make_shared<runtime::Runtime>()}};
  return shared;
}

LinkKey& link_key() {
  static LinkKey key;
  return key;
}

std::optional<std::string> current_link_key() {
  auto& key = link_key();
  std::shared_lock lock(key.lock);
  return key.text;
}

}  // namespace kelvra::engine
